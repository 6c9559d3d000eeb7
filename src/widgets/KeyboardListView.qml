import QtQuick
import QtQuick.Controls

// A list that is one stop in the Tab order: inside it the arrow keys move between the rows
// (Up/Down, or Left/Right when horizontal), Home and End go to the first and last, Page Up and
// Page Down by a screenful, and Enter or Space act on the current row, which keeps the keyboard
// focus and shows the focus ring. Rows take no focus of their own (focusPolicy: Qt.NoFocus).
ListView {
    id: list

    activeFocusOnTab: true
    keyNavigationEnabled: false

    // How many rows a Page Up or Page Down moves: those that fit the view.
    function pageRows() {
        const row = currentItem ? (orientation === ListView.Vertical ? currentItem.height : currentItem.width) + spacing : 0
        return row > 0 ? Math.max(1, Math.floor((orientation === ListView.Vertical ? height : width) / row)) : 1
    }

    function moveTo(index) {
        currentIndex = Math.max(0, Math.min(count - 1, index))
        positionViewAtIndex(currentIndex, ListView.Contain)
        if (!currentItem)
            return
        // The view hands the new row the focus as an ordinary change; it came from the keyboard.
        currentItem.focusReason = Qt.TabFocusReason
        revealRing(currentItem)
    }

    // Contain leaves a row flush with the view's edge: scroll on until its focus ring shows too.
    function revealRing(row) {
        const ring = 6
        if (orientation === ListView.Vertical) {
            const top = Math.max(originY - topMargin, row.y - ring)
            const bottom = Math.min(originY + contentHeight + bottomMargin, row.y + row.height + ring)
            if (top < contentY)
                contentY = top
            else if (bottom > contentY + height)
                contentY = bottom - height
        } else {
            const left = Math.max(originX - leftMargin, row.x - ring)
            const right = Math.min(originX + contentWidth + rightMargin, row.x + row.width + ring)
            if (left < contentX)
                contentX = left
            else if (right > contentX + width)
                contentX = right - width
        }
    }

    Keys.onPressed: event => {
        if (count === 0 || event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
            return
        const vertical = orientation === ListView.Vertical
        const back = vertical ? Qt.Key_Up : Qt.Key_Left
        const forward = vertical ? Qt.Key_Down : Qt.Key_Right
        let target
        switch (event.key) {
        case back: target = currentIndex - 1; break
        case forward: target = currentIndex + 1; break
        case Qt.Key_Home: target = 0; break
        case Qt.Key_End: target = count - 1; break
        case Qt.Key_PageUp: target = currentIndex - pageRows(); break
        case Qt.Key_PageDown: target = currentIndex + pageRows(); break
        default: return
        }
        event.accepted = true
        moveTo(target)
    }

    // Focus that arrives with no row current lands on the first.
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
}
