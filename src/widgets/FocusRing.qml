import QtQuick
import Quorvel

// Material's focus indicator: a 3 px outline 2 px outside the shape it surrounds, drawn while
// the control has keyboard focus (Tab, Shift+Tab, arrows in a list), never after a click.
// Placed as a child of the shape it follows (a background, a track) and sized from it.
Rectangle {
    property bool shown: false
    // Drawn 2 px inside instead, for shapes that touch the window's edges.
    property bool inside: false

    readonly property int gap: 2
    readonly property int thickness: 3
    readonly property real shapeRadius: parent && parent.radius !== undefined ? parent.radius : 0

    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: inside ? gap : -(gap + thickness)
    radius: inside ? Math.max(0, shapeRadius - gap) : shapeRadius + gap + thickness
    color: "transparent"
    border.width: thickness
    border.color: Theme.secondary
    z: 1
}
