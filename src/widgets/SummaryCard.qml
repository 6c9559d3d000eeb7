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
    // A narrow card (three side by side in a phone-sized window) leaves out its icon and centres
    // the figure, which shrinks to fit rather than lose digits.
    readonly property bool compact: width < 170

    implicitHeight: 88
    radius: 16
    color: Theme.surfaceContainerLowest
    border.width: 1
    border.color: Theme.outlineVariant
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Row {
        anchors.left: parent.left
        anchors.leftMargin: card.compact ? 8 : 16
        anchors.right: parent.right
        anchors.rightMargin: card.compact ? 8 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Rectangle {
            visible: !card.compact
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
            width: card.compact ? parent.width : parent.width - 44 - 14
            Label {
                objectName: card.objectName + "Value"
                width: parent.width
                text: card.value
                horizontalAlignment: card.compact ? Text.AlignHCenter : Text.AlignLeft
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.Bold
                color: card.accent
            }
            Label {
                width: parent.width
                text: card.label
                horizontalAlignment: card.compact ? Text.AlignHCenter : Text.AlignLeft
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
            }
        }
    }
}
