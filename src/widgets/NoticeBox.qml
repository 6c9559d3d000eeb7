import QtQuick
import QtQuick.Controls
import Quorvel

// A tinted box with an icon, an optional heading and a text.
Rectangle {
    id: box

    property string icon: "\ue88e"
    property string heading
    property string text

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.primaryContainer
    Accessible.role: Accessible.StaticText
    Accessible.name: (heading !== "" ? heading + ": " : "") + text

    MaterialIcon {
        id: glyph
        x: 14
        y: 14
        icon: box.icon
        size: 22
        color: Theme.onPrimaryContainer
    }
    Column {
        id: column
        anchors.left: glyph.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 14
        spacing: 4
        Label {
            visible: box.heading !== ""
            text: box.heading
            font.pixelSize: 14
            font.weight: Font.Bold
            color: Theme.onPrimaryContainer
        }
        Label {
            objectName: "noticeText"
            width: parent.width
            text: box.text
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.onPrimaryContainer
        }
    }
}
