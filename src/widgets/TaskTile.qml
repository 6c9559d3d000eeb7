import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// One task of the list: a coloured initial, the name, and either today's hours or, for the
// task whose session runs, the running clock with a stop button. A row of
// TasksScreen.filteredTasks is its model.
ItemDelegate {
    id: tile

    signal stopClicked()

    readonly property var accents: ["#1E88E5", "#8E24AA", "#00897B", "#F4511E", "#3949AB"]
    readonly property color accent: accents[model.colorIndex]

    // Where the running clock and its buttons leave the name too little room (a phone-sized
    // window), they move to a second line under the name.
    readonly property bool stacked: model.running && width < 480

    implicitHeight: stacked ? 114 : 68
    padding: 0
    hoverEnabled: true
    // The list is the Tab stop; it hands the current row the focus.
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    readonly property bool paused: model.running && TrackingEngine.isTimerPaused
    Accessible.name: tile.paused ? qsTr("%1, timer paused").arg(model.name) : model.running ? qsTr("%1, timer running").arg(model.name)
                                : qsTr("%1, today %2").arg(model.name).arg(model.hours)
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    background: Rectangle {
        radius: 14
        color: tile.paused ? "#FFF8EE" : model.running ? "#F1F8F2" : tile.down ? Theme.surfaceContainerHigh
             : tile.hovered ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
        border.width: model.running ? 2 : 1
        border.color: tile.paused ? "#E65100" : model.running ? "#2E7D32" : Theme.outlineVariant
        FocusRing { shown: tile.visualFocus }
    }

    contentItem: Item {
        Rectangle {
            id: avatar
            x: 14
            y: tile.stacked ? 14 : (parent.height - height) / 2
            width: 40
            height: 40
            radius: 10
            color: Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, 0.14)
            Label {
                anchors.centerIn: parent
                text: model.initial
                font.pixelSize: 17
                font.weight: Font.Bold
                color: tile.accent
            }
        }

        Label {
            anchors.left: avatar.right
            anchors.leftMargin: 14
            anchors.right: tile.stacked ? parent.right : trailing.left
            anchors.rightMargin: tile.stacked ? 14 : 12
            anchors.verticalCenter: avatar.verticalCenter
            text: model.name
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Theme.onSurface
        }

        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: tile.stacked ? avatar.y + avatar.height + 8 : (parent.height - height) / 2
            width: model.running ? badgeLoader.width : hours.width
            height: 40

            Loader {
                id: badgeLoader
                anchors.verticalCenter: parent.verticalCenter
                active: model.running
                sourceComponent: RunningTimerBadgeView {
                    objectName: "runningBadge"
                    compact: tile.stacked
                    showSince: tile.width >= 720
                    availableWidth: tile.width - 28
                    onStopClicked: tile.stopClicked()
                }
            }

            Column {
                id: hours
                visible: !model.running
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    anchors.right: parent.right
                    text: model.hours
                    font.pixelSize: 15
                    font.weight: model.hoursActive ? Font.Bold : Font.Normal
                    color: model.hoursActive ? Theme.brand : Theme.grey600
                }
                Label {
                    anchors.right: parent.right
                    text: qsTr("today")
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
