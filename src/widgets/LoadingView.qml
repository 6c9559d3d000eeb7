import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Two concentric progress rings around an icon, a title and a line of text.
Item {
    id: root

    property string icon: "\ue2c7"
    property string title
    property string message

    Column {
        anchors.centerIn: parent
        spacing: 16

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            Spinner {
                anchors.fill: parent
                Material.accent: Theme.brand
            }
            Spinner {
                anchors.centerIn: parent
                width: 64
                height: 64
                Material.accent: Qt.lighter(Theme.brand, 2.2)
            }
            MaterialIcon {
                anchors.centerIn: parent
                icon: root.icon
                size: 28
                color: Theme.brand
            }
        }

        Label {
            objectName: "loadingTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            font.pixelSize: 18
            font.weight: Font.Medium
            color: Theme.onSurface
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - 48)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: root.message !== ""
            text: root.message
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
        }
    }
}
