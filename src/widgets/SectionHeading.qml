import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel

// A small capitalised heading over a group of tiles.
Label {
    Layout.topMargin: 12
    Layout.leftMargin: 4
    font.pixelSize: 12
    font.weight: Font.Bold
    font.letterSpacing: 1.2
    color: Theme.brand
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
