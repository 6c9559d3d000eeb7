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
    background: DialogSurface { elevation: 8 }
    contentItem: Spinner {
        Material.accent: Theme.brand
    }
}
