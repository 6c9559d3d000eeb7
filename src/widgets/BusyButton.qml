import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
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

        BusyIndicator {
            objectName: "busyIndicator"
            anchors.centerIn: parent
            width: 24
            height: 24
            padding: 0
            visible: control.busy
            running: control.busy
            Material.accent: Theme.onBrand
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 48
        radius: height / 2
        // Busy keeps the brand colour (the spinner is the feedback); otherwise disabled is grey.
        color: control.busy ? Qt.lighter(control.color, 1.6)
             : control.enabled ? control.color : Theme.surfaceContainerHigh

        layer.enabled: control.enabled
        layer.effect: ElevationEffect { elevation: control.down ? 4 : control.hovered ? 2 : 1 }

        Ripple {
            clipRadius: parent.radius
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: control.enabled && (control.down || control.visualFocus || control.hovered)
            color: Qt.rgba(1, 1, 1, 0.10)
        }
    }
}
