import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material.impl
import Quorvel

// One of the three hours cards: an icon, the figure in the card's colour and a small label.
Rectangle {
    id: card

    property string icon
    property color accent
    property string value
    property string label

    implicitHeight: 88
    radius: 16
    color: Theme.surfaceContainerLowest
    border.width: 1
    border.color: Theme.outlineVariant
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Rectangle {
            width: 44
            height: 44
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.14)
            MaterialIcon {
                anchors.centerIn: parent
                icon: card.icon
                color: card.accent
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 44 - 14
            Label {
                objectName: card.objectName + "Value"
                width: parent.width
                text: card.value
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.Bold
                color: card.accent
            }
            Label {
                width: parent.width
                text: card.label
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
            }
        }
    }
}
