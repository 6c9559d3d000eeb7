import QtQuick
import QtQuick.Controls
import Quorvel

// A figure with its icon over its label, in a card.
Card {
    id: card

    property string icon
    property string value
    property string label
    property color accent: Theme.brand

    implicitHeight: 96
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Column {
        anchors.centerIn: parent
        spacing: 4
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: card.icon
            size: 22
            color: card.accent
        }
        Label {
            objectName: card.objectName + "Value"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.value
            font.pixelSize: 24
            font.weight: Font.Bold
            color: Theme.onSurface
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.label
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }
}
