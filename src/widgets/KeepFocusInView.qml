import QtQuick

// Scrolls a page's Flickable so that the control the keyboard focus moves to is wholly in
// view, focus ring included: Tab into a part of the page below the fold brings it up.
QtObject {
    id: keeper

    required property Flickable flickable
    readonly property Item focusItem: flickable.Window.activeFocusItem

    // Room for the focus ring around the control.
    readonly property int ringRoom: 8

    function reveal() {
        const item = focusItem
        if (!item || !flickable.visible || !flickable.contentItem)
            return
        let inside = false
        for (let p = item.parent; p; p = p.parent)
            if (p === flickable.contentItem) { inside = true; break }
        if (!inside)
            return
        const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        const top = box.y - ringRoom
        const bottom = box.y + box.height + ringRoom
        const maxY = Math.max(0, flickable.contentHeight - flickable.height)
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top)
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(maxY, bottom - flickable.height)
    }

    onFocusItemChanged: reveal()
}
