import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A flat button with an icon before its label, in one colour.
Button {
    id: control

    property string glyph
    property color color: Theme.brand

    flat: true
    hoverEnabled: true
    font.capitalization: Font.MixedCase
    Material.foreground: color
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        spacing: 8
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: control.glyph
            size: 20
            color: control.color
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: 14
            font.weight: Font.Medium
            color: control.color
        }
    }
}
