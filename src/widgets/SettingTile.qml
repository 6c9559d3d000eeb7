import QtQuick
import QtQuick.Controls
import Quorvel

// A read-only setting: icon, title, description and the value in a one-line badge.
Card {
    id: tile

    property string icon
    property string title
    property string value
    property string description

    // Narrow (a phone-sized window): the value goes under the description, so neither the title
    // nor the value is cut short.
    readonly property bool stacked: width < 480

    implicitHeight: stacked ? texts.implicitHeight + badge.height + 36 : Math.max(72, texts.implicitHeight + 28)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + value + ". " + description

    Rectangle {
        id: iconBox
        x: 16
        y: tile.stacked ? 14 : (parent.height - height) / 2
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
        anchors.right: tile.stacked ? parent.right : badge.left
        anchors.rightMargin: tile.stacked ? 16 : 12
        y: tile.stacked ? 14 : (parent.height - height) / 2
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
    Rectangle {
        id: badge
        x: tile.stacked ? texts.x : tile.width - width - 16
        y: tile.stacked ? texts.y + texts.height + 8 : (parent.height - height) / 2
        width: Math.min(valueLabel.implicitWidth + 24, tile.stacked ? tile.width - texts.x - 16 : tile.width * 0.45)
        height: 30
        radius: 15
        color: Theme.secondaryContainer
        Label {
            id: valueLabel
            objectName: tile.objectName + "Value"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            text: tile.value
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.onSecondaryContainer
        }
    }
}
