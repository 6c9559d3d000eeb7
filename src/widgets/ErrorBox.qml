import QtQuick
import QtQuick.Controls
import Quorvel

// A red-tinted box with an error icon and a message.
Rectangle {
    id: box

    property string message

    implicitWidth: 320
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Theme.errorContainer
    border.width: 1
    border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12

        MaterialIcon {
            icon: "\ue000"
            size: 20
            color: Theme.error
        }

        Label {
            objectName: "errorBoxText"
            width: row.width - 32
            anchors.verticalCenter: parent.verticalCenter
            text: box.message
            color: Theme.onErrorContainer
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }
}
