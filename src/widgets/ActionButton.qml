import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A text button in the accent colour, or, when `filled`, white text on the accent colour (the
// confirming button of a destructive question, a call to act).
Button {
    id: control

    property bool filled: false
    property color accent: Theme.brand

    font.capitalization: Font.MixedCase
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true
    Material.foreground: filled ? "white" : accent
    Accessible.name: text
    Accessible.onPressAction: clicked()

    background: FilledButtonBackground {
        control: control
        implicitHeight: 36
        // Material's buttons keep a margin above and below inside their height.
        y: control.topInset
        height: control.height - control.topInset - control.bottomInset
        fill: control.filled ? control.accent : "transparent"
        elevation: control.filled ? 1 : 0
        rippleColor: control.filled ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(control.accent.r, control.accent.g, control.accent.b, 0.12)
    }
}
