import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The keyboard shortcuts, opened with F1 or "?".
MessageDialog {
    id: dialog
    title: "Keyboard shortcuts"
    buttonText: "Close"

    readonly property var shortcuts: [
        ["Esc", "Go back, or close a dialog"],
        ["Alt+Left", "Go back"],
        ["Enter", "Confirm a form or a dialog"],
        ["Tab", "Next control"],
        ["Shift+Tab", "Previous control"],
        ["Space", "Press the focused button or switch"],
        ["F1 or ?", "Show these shortcuts"]
    ]

    contentComponent: Component {
        Grid {
            objectName: "shortcutList"
            columns: 2
            columnSpacing: 24
            rowSpacing: 10
            Accessible.role: Accessible.Table
            Accessible.name: dialog.title

            Repeater {
                model: dialog.shortcuts.length * 2
                Label {
                    readonly property var entry: dialog.shortcuts[Math.floor(index / 2)]
                    readonly property bool isKey: index % 2 === 0
                    text: isKey ? entry[0] : entry[1]
                    font.pixelSize: 14
                    font.bold: isKey
                    color: isKey ? Theme.onSurface : Theme.onSurfaceVariant
                }
            }
        }
    }
}
