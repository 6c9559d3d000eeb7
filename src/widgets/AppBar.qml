import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The slim bar at the top of the signed-in screens: an optional back button or leading icon,
// the title (with an optional line under it) and the product logo at the right.
Rectangle {
    id: bar

    property string title
    property string subtitle
    property string leadingIcon
    property bool showBack: false
    signal backClicked()

    implicitHeight: subtitle !== "" ? 56 : 48
    color: Theme.surfaceContainerLowest

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: bar.showBack ? 8 : 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: bar.showBack ? 4 : 12

        IconButton {
            objectName: "backButton"
            visible: bar.showBack
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\ue5c4"
            accessibleName: qsTr("Back")
            onClicked: bar.backClicked()
        }

        MaterialIcon {
            visible: !bar.showBack && bar.leadingIcon !== ""
            anchors.verticalCenter: parent.verticalCenter
            icon: bar.leadingIcon
            color: Theme.brand
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            Label {
                objectName: "appBarTitle"
                text: bar.title
                font.pixelSize: 18
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Label {
                objectName: "appBarSubtitle"
                visible: bar.subtitle !== ""
                width: Math.min(implicitWidth, bar.width - 160)
                text: bar.subtitle
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
    }

    Image {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/assets/images/quorvel_logo.png"
        height: 24
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        Accessible.role: Accessible.Graphic
        Accessible.name: "Quorvel"
    }
}
