import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A user preference: icon, title, description and a switch. `checked` follows the state;
// `toggled` reports the user's new value.
Card {
    id: tile

    property string icon
    property string title
    property string description
    property bool checked
    signal toggled(bool value)

    implicitHeight: Math.max(72, texts.implicitHeight + 28)

    Rectangle {
        id: iconBox
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 10
        color: Theme.primaryContainer
        MaterialIcon {
            anchors.centerIn: parent
            icon: tile.icon
            size: 22
            color: Theme.onPrimaryContainer
        }
    }
    Column {
        id: texts
        anchors.left: iconBox.right
        anchors.leftMargin: 16
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            width: parent.width
            text: tile.title
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Theme.onSurface
        }
        Label {
            width: parent.width
            text: tile.description
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.onSurfaceVariant
        }
    }
    ToggleSwitch {
        id: toggle
        objectName: tile.objectName + "Switch"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        checked: tile.checked
        Accessible.name: tile.title
        Accessible.description: tile.description
        onToggled: {
            const value = checked
            // The state decides the position; a failed change moves it back.
            checked = Qt.binding(() => tile.checked)
            tile.toggled(value)
        }
    }
}
