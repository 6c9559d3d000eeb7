import QtQuick

// The soft shadow of a raised surface, placed inside the surface (it draws itself beneath it).
// Made of faint rounded rectangles from a little smaller to a little larger than the surface,
// all moved down a bit, so that both the OpenGL and the software renderer draw it: shader and
// layer effects draw nothing in the software renderer. Static: it costs nothing once drawn.
Item {
    id: shadow

    // Material elevation in dp: 1 for resting buttons and cards, 2 to 8 for raised or pressed
    // ones, 24 for dialogs.
    property int elevation: 1
    property real radius: parent && parent.radius !== undefined ? parent.radius : 0

    // How soft the edge is, and how far the shadow falls below the surface (light from above).
    readonly property real blur: elevation <= 0 ? 0 : Math.min(2 + elevation * 1.2, 20)
    readonly property real drop: Math.min(0.5 + elevation * 0.6, 12)
    readonly property int rings: elevation <= 0 ? 0 : Math.min(Math.ceil(blur * 2 / 1.5), 10)

    anchors.fill: parent
    z: -1

    Repeater {
        model: shadow.rings
        Rectangle {
            // Nested rings add up: darkest under the edge, fading out over `blur` on each side,
            // like a blurred copy of the surface.
            readonly property real spread: shadow.blur * (2 * (index + 1) / shadow.rings - 1)
            x: -spread
            y: -spread + shadow.drop
            width: Math.max(0, shadow.width + 2 * spread)
            height: Math.max(0, shadow.height + 2 * spread)
            radius: Math.max(0, shadow.radius + spread)
            color: Qt.rgba(0, 0, 0, 0.3 / shadow.rings)
            antialiasing: true
        }
    }
}
