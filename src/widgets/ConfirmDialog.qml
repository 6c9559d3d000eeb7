import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A modal question with "Cancel" and one confirming button. Escape and "Cancel" answer no;
// a click outside closes only when `dismissible`.
SheetDialog {
    id: dialog

    property string text
    property string confirmText: qsTr("OK")
    property bool destructive: false
    property bool dismissible: true
    property int textFormat: Text.PlainText
    signal confirmed()

    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape

    contentItem: Label {
        objectName: "dialogText"
        text: dialog.text
        textFormat: dialog.textFormat
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: Theme.onSurfaceVariant
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        // Enter answers with the focused button, or confirms.
        Keys.onReturnPressed: dialog.answerEnter()
        Keys.onEnterPressed: dialog.answerEnter()
        Material.background: "transparent"
        ActionButton {
            objectName: "dialogCancel"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        ActionButton {
            objectName: "dialogConfirm"
            text: dialog.confirmText
            filled: dialog.destructive
            accent: dialog.destructive ? Theme.error : Theme.brand
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: confirmed()
    onOpened: footer.forceActiveFocus()
}
