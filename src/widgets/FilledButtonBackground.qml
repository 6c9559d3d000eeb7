import QtQuick
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T
import Quorvel

// The background of a filled button: its colour (grey while disabled), a ripple under the pointer
// and when pressed, a shadow that rises as the button is hovered and pressed, and the focus ring. Drawn alike by
// both renderers (Material's own filled buttons draw through a layer effect, which the software
// renderer leaves out, and with it the whole background).
Rectangle {
    id: background

    required property T.AbstractButton control
    property color fill: Theme.brand
    property int elevation: 1
    property color rippleColor: Qt.rgba(1, 1, 1, 0.14)

    implicitWidth: 64
    implicitHeight: 40
    radius: height / 2
    color: control.enabled ? fill : Theme.surfaceContainerHigh

    Shadow {
        visible: background.control.enabled && background.elevation > 0
        elevation: background.control.down ? background.elevation + 3
                 : background.control.hovered ? background.elevation + 1 : background.elevation
    }

    Ripple {
        clipRadius: background.radius
        width: background.width
        height: background.height
        pressed: background.control.pressed
        anchor: background.control
        active: background.control.enabled
                && (background.control.down || background.control.visualFocus || background.control.hovered)
        color: background.rippleColor
    }

    FocusRing { shown: background.control.visualFocus }
}
