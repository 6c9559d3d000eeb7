import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Material's busy indicator that turns only while someone can see it: an animation in a hidden
// item or a minimised window draws nothing, yet still wakes the program for every frame.
BusyIndicator {
    id: control

    // Whether the work it stands for goes on; `running` follows it while the spinner is seen.
    property bool spinning: true

    running: spinning && visible && control.Window.visibility !== Window.Minimized
             && control.Window.visibility !== Window.Hidden
    Material.accent: Theme.brand
}
