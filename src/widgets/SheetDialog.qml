import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The base of the program's dialogs: a modal raised sheet under its title. Material's own sheet
// and title background draw through a layer effect and with square corners; these are drawn alike
// by both renderers and follow the sheet's rounded corners.
Dialog {
    id: dialog

    modal: true
    focus: true
    Material.background: Theme.surfaceContainerLowest

    background: DialogSurface {}

    // Enter: the focused Cancel answers no, anything else confirms.
    function answerEnter() {
        const focused = Window.activeFocusItem
        if (focused && focused.objectName === "dialogCancel")
            reject()
        else
            accept()
    }

    header: Label {
        text: dialog.title
        visible: dialog.title !== ""
        // A long title (a longer language, a narrow window) takes a second line, never cut.
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
        color: Theme.onSurface
    }
}
