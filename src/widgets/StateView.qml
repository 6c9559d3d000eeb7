import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The centred message of an empty list or a failed load: a large icon in a tinted circle, a
// title, a line of text and, when given, an action button (such as "Retry").
Item {
    id: root

    property string icon
    property color tint: Theme.brand
    property string title
    property string message
    property string actionText
    property string actionIcon
    signal actionClicked()

    readonly property alias actionButton: action

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88
            height: 88
            radius: 44
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.10)
            MaterialIcon {
                anchors.centerIn: parent
                icon: root.icon
                size: 44
                color: root.tint
            }
        }

        Item { width: 1; height: 4 }

        Label {
            objectName: root.objectName + "Title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            font.pixelSize: 20
            font.weight: Font.Medium
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }

        Label {
            objectName: root.objectName + "Message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.message
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
        }

        Item { width: 1; height: 4; visible: action.visible }

        Button {
            id: action
            objectName: root.objectName + "Action"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.actionText !== ""
            text: root.actionText
            Material.foreground: Theme.onBrand
            background: FilledButtonBackground {
                control: action
                // Material's buttons keep a margin above and below inside their height.
                y: action.topInset
                height: action.height - action.topInset - action.bottomInset
            }
            font.capitalization: Font.MixedCase
            leftPadding: 20
            rightPadding: 24
            icon.source: ""
            contentItem: Row {
                spacing: 8
                MaterialIcon {
                    visible: root.actionIcon !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    icon: root.actionIcon
                    size: 18
                    color: Theme.onBrand
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: action.text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Theme.onBrand
                }
            }
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: root.actionClicked()
        }
    }
}
