import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A flat button with an icon before its label, in one colour.
Button {
    id: control

    property string glyph
    property color color: Theme.brand
    // Only the icon shows (where a row has no room for the words); the name stays for screen readers.
    property bool iconOnly: false

    flat: true
    hoverEnabled: true
    font.capitalization: Font.MixedCase
    Material.foreground: color
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: FilledButtonBackground {
        control: control
        implicitHeight: 36
        // Material's buttons keep a margin above and below inside their height.
        y: control.topInset
        height: control.height - control.topInset - control.bottomInset
        fill: "transparent"
        elevation: 0
        rippleColor: Qt.rgba(control.color.r, control.color.g, control.color.b, 0.12)
    }

    contentItem: Row {
        spacing: 8
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: control.glyph
            size: 20
            color: control.color
        }
        Label {
            visible: !control.iconOnly
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: 14
            font.weight: Font.Medium
            color: control.color
        }
    }
}
