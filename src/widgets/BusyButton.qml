import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The full-width brand button of the forms. While busy it shows a small spinner instead of
// its label and cannot be pressed.
Button {
    id: control

    property bool busy: false
    property color color: Theme.brand

    enabled: !busy
    implicitHeight: 48
    topInset: 0
    bottomInset: 0
    font.pixelSize: 16
    font.weight: Font.Medium
    font.capitalization: Font.MixedCase
    hoverEnabled: true

    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    // Enter presses the focused button as Space does.
    Keys.onReturnPressed: if (control.enabled) control.clicked()
    Keys.onEnterPressed: if (control.enabled) control.clicked()

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: 24

        Label {
            id: label
            anchors.centerIn: parent
            visible: !control.busy
            text: control.text
            font: control.font
            color: control.enabled ? Theme.onBrand : Theme.onSurfaceVariant
        }

        Spinner {
            objectName: "busyIndicator"
            anchors.centerIn: parent
            width: 24
            height: 24
            padding: 0
            visible: control.busy
            spinning: control.busy
            Material.accent: Theme.onBrand
        }
    }

    background: FilledButtonBackground {
        control: control
        implicitHeight: 48
        // Busy keeps the brand colour (the spinner is the feedback); otherwise disabled is grey.
        fill: control.color
        color: control.busy ? Qt.lighter(control.color, 1.6) : control.enabled ? control.color : Theme.surfaceContainerHigh
    }
}
