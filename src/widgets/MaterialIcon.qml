import QtQuick
import Quorvel

// One glyph of the Material Icons font, given by its code point (e.g. "\ue157").
Text {
    property string icon
    property real size: 24

    text: icon
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Theme.onSurfaceVariant
    Accessible.ignored: true
}
