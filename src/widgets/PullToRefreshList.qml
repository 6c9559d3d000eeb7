import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A vertical list that reloads when pulled down past its top, with a scroll bar; one Tab stop,
// with the arrow keys between its tiles.
KeyboardListView {
    id: list

    signal refreshRequested()

    clip: true
    spacing: 8
    topMargin: 8
    bottomMargin: 16
    reuseItems: true
    cacheBuffer: 400
    boundsBehavior: Flickable.DragAndOvershootBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    property bool _pulled: false
    onContentYChanged: if (dragging && contentY < -originY - topMargin - 72) _pulled = true
    onDraggingChanged: {
        if (!dragging && _pulled) {
            _pulled = false
            refreshRequested()
        }
    }

    Spinner {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 32
        height: 32
        visible: list._pulled
        Material.accent: Theme.brand
    }
}
