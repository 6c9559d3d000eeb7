import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A modal question with "Cancel" and one confirming button. Escape and "Cancel" answer no;
// a click outside closes only when `dismissible`.
Dialog {
    id: dialog

    property string text
    property string confirmText: "OK"
    property bool destructive: false
    property bool dismissible: true
    property int textFormat: Text.PlainText
    signal confirmed()

    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    modal: true
    focus: true
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    Material.background: Theme.surfaceContainerLowest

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
        Material.background: "transparent"
        Button {
            objectName: "dialogCancel"
            text: "Cancel"
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: Theme.brand
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
        Button {
            objectName: "dialogConfirm"
            text: dialog.confirmText
            flat: !dialog.destructive
            highlighted: dialog.destructive
            font.capitalization: Font.MixedCase
            Material.foreground: dialog.destructive ? Theme.onError : Theme.brand
            Material.background: dialog.destructive ? Theme.error : "transparent"
            Material.accent: dialog.destructive ? Theme.error : Theme.brand
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }

    onAccepted: confirmed()
    onOpened: footer.forceActiveFocus()
}
