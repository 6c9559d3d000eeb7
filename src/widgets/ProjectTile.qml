import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quorvel

// One project in the list: initials, name, and the hours of today and this week. A row of
// ProjectsScreen.filteredProjects is its model.
ItemDelegate {
    id: tile

    implicitHeight: 72
    padding: 0
    hoverEnabled: true
    // The list is the Tab stop; it hands the current row the focus.
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("%1, today %2, this week %3").arg(model.name).arg(model.today).arg(model.week)
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    background: Rectangle {
        radius: 16
        color: tile.down ? Theme.surfaceContainerHigh : tile.hovered ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
        border.width: 1
        border.color: Theme.outlineVariant
        FocusRing { shown: tile.visualFocus }
    }

    contentItem: Item {
        Rectangle {
            id: avatar
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 10
            color: Theme.primaryContainer
            Label {
                anchors.centerIn: parent
                text: model.initials
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.onPrimaryContainer
            }
        }

        Label {
            anchors.left: avatar.right
            anchors.leftMargin: 16
            anchors.right: hours.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: model.name
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Theme.onSurface
        }

        Row {
            id: hours
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Column {
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    anchors.right: parent.right
                    text: model.today
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: model.todayActive ? "#2E7D32" : Theme.grey600
                }
                Label {
                    anchors.right: parent.right
                    text: qsTr("today")
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
            Rectangle {
                width: 1
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.outlineVariant
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    anchors.right: parent.right
                    text: model.week
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Label {
                    anchors.right: parent.right
                    text: qsTr("this week")
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
