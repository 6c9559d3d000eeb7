import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The keyboard shortcuts, opened with F1 or "?".
MessageDialog {
    id: dialog
    title: qsTr("Keyboard shortcuts")
    buttonText: qsTr("Close")

    readonly property var shortcuts: [
        [qsTr("Esc"), qsTr("Go back, or close a dialog")],
        [qsTr("Alt+Left"), qsTr("Go back")],
        [qsTr("Enter"), qsTr("Confirm a form or a dialog")],
        [qsTr("Tab"), qsTr("Next control")],
        [qsTr("Shift+Tab"), qsTr("Previous control")],
        [qsTr("Space"), qsTr("Press the focused button or switch")],
        [qsTr("Up, Down"), qsTr("Previous or next row of a list")],
        [qsTr("Left, Right"), qsTr("Previous or next stage chip")],
        [qsTr("Home, End"), qsTr("First or last row of a list")],
        [qsTr("Page Up, Page Down"), qsTr("A screenful of rows up or down")],
        [qsTr("Enter or Space on a row"), qsTr("Open it")],
        [qsTr("F1 or ?"), qsTr("Show these shortcuts")]
    ]

    contentComponent: Component {
        // The descriptions wrap in a narrow window, long keys too; a short window scrolls the list.
        Flickable {
            id: flick
            implicitWidth: grid.implicitWidth
            implicitHeight: Math.min(grid.implicitHeight, dialog.parent ? dialog.parent.height - 200 : grid.implicitHeight)
            contentWidth: width
            contentHeight: grid.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: grid.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

            GridLayout {
                id: grid
                objectName: "shortcutList"
                // Clear of the scroll bar a short window shows.
                width: flick.width - flick.ScrollBar.vertical.width - 4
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
                        Layout.fillWidth: !isKey
                        Layout.maximumWidth: isKey ? grid.width * 0.4 : Number.POSITIVE_INFINITY
                        Layout.alignment: Qt.AlignTop
                        wrapMode: Text.Wrap
                        text: isKey ? entry[0] : entry[1]
                        font.pixelSize: 14
                        font.bold: isKey
                        color: isKey ? Theme.onSurface : Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
