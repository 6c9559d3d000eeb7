import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A message at the bottom of the window for a few seconds: green for a success, red for a
// failure.
Popup {
    id: bar

    property string message
    property bool failure: false

    function showMessage(text, isFailure, milliseconds) {
        message = text
        failure = isFailure === true
        hideTimer.interval = milliseconds === undefined ? 3000 : milliseconds
        open()
        hideTimer.restart()
    }

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: parent.height - height - 24
    width: Math.min(560, parent.width - 32)
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 8
        color: bar.failure ? "#C62828" : "#2E7D32"
    }

    contentItem: Row {
        padding: 14
        spacing: 12
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: bar.failure ? "\ue000" : "\ue86c"
            size: 20
            color: "white"
        }
        Label {
            objectName: "snackBarText"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.width - 28 - 32
            text: bar.message
            color: "white"
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }

    Timer {
        id: hideTimer
        onTriggered: bar.close()
    }
}
