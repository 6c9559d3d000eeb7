import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T

// Material's state layer over a button: a faint tint of `color` while hovered or focused, a
// stronger one while pressed, and with OpenGL the press ripple. Qt Quick's software renderer
// draws Material's Ripple at the window's top-left corner instead of on the button (a grey blob
// beside the title whenever a button has the keyboard focus): there only the tint is drawn.
Item {
    id: layer

    required property T.AbstractButton control
    property real radius: 0
    property color color: control.Material.rippleColor

    readonly property bool software: GraphicsInfo.api === GraphicsInfo.Software

    anchors.fill: parent

    Rectangle {
        objectName: "stateTint"
        anchors.fill: parent
        radius: layer.radius
        visible: layer.control.enabled && (layer.control.hovered || layer.control.visualFocus || (layer.software && layer.control.down))
        color: layer.software && layer.control.down ? Qt.rgba(layer.color.r, layer.color.g, layer.color.b, Math.min(1, layer.color.a * 2))
                                                    : layer.color
    }

    Ripple {
        visible: !layer.software
        clipRadius: layer.radius
        width: layer.width
        height: layer.height
        pressed: layer.control.pressed
        anchor: layer.control
        active: layer.control.enabled && layer.control.down
        color: layer.color
    }
}
