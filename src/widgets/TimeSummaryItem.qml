import QtQuick
import QtQuick.Controls
import Quorvel

// One figure of the tasks screen's summary: the value over its label.
Column {
    id: item

    property string value
    property string label
    property color accent: Theme.brand

    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        text: item.value
        font.pixelSize: 20
        font.weight: Font.Bold
        color: item.accent
    }
    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        text: item.label
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }
}
