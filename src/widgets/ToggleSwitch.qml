import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Material's switch with a knob that both renderers draw: the style's own knob casts its shadow
// through a layer effect, which the software renderer leaves out together with the knob.
Switch {
    id: control

    Material.accent: Theme.brand

    indicator: Item {
        implicitWidth: 38
        implicitHeight: 32
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            width: parent.width
            height: 14
            radius: height / 2
            y: (parent.height - height) / 2
            color: !control.enabled ? control.Material.switchDisabledTrackColor
                 : control.checked ? control.Material.switchCheckedTrackColor : control.Material.switchUncheckedTrackColor
        }

        Rectangle {
            id: knob
            objectName: "switchKnob"
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 20
            height: 20
            radius: width / 2
            color: !control.enabled ? control.Material.switchDisabledHandleColor
                 : control.checked ? control.Material.switchCheckedHandleColor : control.Material.switchUncheckedHandleColor

            Shadow { elevation: 1 }

            Behavior on x {
                enabled: !control.pressed
                SmoothedAnimation { duration: 300 }
            }
        }

        Item {
            x: knob.x + knob.width / 2 - width / 2
            y: knob.y + knob.height / 2 - height / 2
            width: 28
            height: 28
            StateLayer {
                control: control
                radius: width / 2
                color: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
            }
        }

        FocusRing { shown: control.visualFocus; radius: height / 2 }
    }
}
