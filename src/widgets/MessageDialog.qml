import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A modal message with one closing button; Escape closes it too.
SheetDialog {
    id: dialog

    property string text
    property string buttonText: qsTr("OK")
    property Component contentComponent: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, (parent ? parent.width : 480) - 48)
    closePolicy: Popup.CloseOnEscape

    contentItem: Loader {
        sourceComponent: dialog.contentComponent !== null ? dialog.contentComponent : textComponent
        Component {
            id: textComponent
            Label {
                objectName: "messageText"
                text: dialog.text
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.onSurfaceVariant
            }
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        // Enter answers with the focused button, or confirms.
        Keys.onReturnPressed: dialog.answerEnter()
        Keys.onEnterPressed: dialog.answerEnter()
        Material.background: "transparent"
        ActionButton {
            objectName: "dialogClose"
            text: dialog.buttonText
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onOpened: footer.forceActiveFocus()
}
