import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A modal progress indicator over the whole window that the user cannot dismiss.
Popup {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24
    Material.background: Theme.surfaceContainerLowest
    contentItem: BusyIndicator {
        running: true
        Material.accent: Theme.brand
    }
}
