import QtQuick
import Quorvel

// The raised sheet of a dialog or a popup, with its shadow (Material's own sheet casts it through a
// layer effect, which the software renderer leaves out together with the sheet).
Rectangle {
    property int elevation: 24

    radius: 16
    color: Theme.surfaceContainerLowest

    Shadow { elevation: parent.elevation }
}
