import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A filter chip: outlined, filled with the brand tint and a check mark when selected.
AbstractButton {
    id: chip

    property bool selected: false

    // The chip is 36 high; the 5 px above and below hold its focus ring inside a clipping strip.
    implicitHeight: 46
    topInset: 5
    bottomInset: 5
    implicitWidth: Math.ceil(row.implicitWidth) + 28
    hoverEnabled: true
    // The list is the Tab stop; it hands the current row the focus.
    focusPolicy: Qt.NoFocus
    checkable: false
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: text
    Accessible.onPressAction: clicked()
    Accessible.onToggleAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    background: Rectangle {
        radius: 8
        color: chip.selected ? Theme.secondaryContainer : chip.hovered ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
        border.width: 1
        border.color: chip.selected ? Theme.secondaryContainer : Theme.outline
        FocusRing { shown: chip.visualFocus }
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon {
                visible: chip.selected
                anchors.verticalCenter: parent.verticalCenter
                icon: "\ue5ca"
                size: 18
                color: Theme.onSecondaryContainer
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: chip.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
            }
        }
    }
}
