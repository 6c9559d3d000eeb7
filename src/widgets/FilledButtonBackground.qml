import QtQuick
import QtQuick.Templates as T
import Quorvel

// The background of a filled button: its colour (grey while disabled), a state layer (hover,
// focus, press), a shadow that rises as the button is hovered and pressed, and the focus ring. Drawn alike by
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

    StateLayer {
        control: background.control
        radius: background.radius
        color: background.rippleColor
    }

    FocusRing { shown: background.control.visualFocus }
}
