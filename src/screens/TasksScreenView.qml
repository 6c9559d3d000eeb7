import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Route "/tasks": the tasks of the project given as the route argument.
ScreenPage {
    id: page
    objectName: "tasksScreen"

    readonly property alias screen: screen
    // The cards, search and rows keep to a readable width in a wide window (a 4K screen at
    // scale 2 is 1920 px wide), centred; the list still scrolls from anywhere in the window.
    readonly property real sideMargin: Math.max(16, (width - 1200) / 2)

    // The running-timer banner was tapped: open its task.
    signal taskDetailRequested(var arguments)
    // The settings button was pressed.
    signal settingsRequested()

    TasksScreen {
        id: screen
        onTestNotificationSent: snackBar.showMessage(qsTr("Test notification sent!"), false, 2000)
    }

    header: AppBar {
        title: qsTr("Tasks View")
        subtitle: screen.projectName
        showBack: true
        onBackClicked: page.backRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RunningTimerIndicatorView {
            objectName: "runningTimerIndicator"
            Layout.fillWidth: true
            showProjectName: false
            projectName: screen.projectName
            onOpenTaskDetail: args => page.taskDetailRequested(args)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: page.sideMargin
            Layout.rightMargin: page.sideMargin
            Layout.topMargin: 16
            spacing: 14
            visible: !screen.isLoading && screen.hasTasks

            Rectangle {
                objectName: "timeSummary"
                Layout.fillWidth: true
                implicitHeight: 72
                radius: 16
                color: Theme.surfaceContainerLowest
                border.width: 1
                border.color: Theme.outlineVariant
                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    TimeSummaryItem { Layout.fillWidth: true; Layout.preferredWidth: 1; value: screen.todayText; label: qsTr("Today"); accent: "#F57C00" }
                    Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 36; color: Theme.outlineVariant }
                    TimeSummaryItem { Layout.fillWidth: true; Layout.preferredWidth: 1; value: screen.weekText; label: qsTr("This Week"); accent: "#0097A7" }
                    Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 36; color: Theme.outlineVariant }
                    TimeSummaryItem { Layout.fillWidth: true; Layout.preferredWidth: 1; value: screen.monthText; label: qsTr("This Month"); accent: "#388E3C" }
                }
            }

            SearchRow {
                Layout.fillWidth: true
                onTextChanged: screen.searchQuery = text
                onRefreshClicked: screen.loadTasks()
            }

            Label {
                objectName: "swipeHint"
                visible: screen.showSwipeHint
                text: qsTr("Swipe to see all stages →")
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }

            // Chips that do not fit scroll by drag, by the scroll bar under them, and with the
            // arrow keys (one Tab stop).
            KeyboardListView {
                id: chips
                objectName: "stageStrip"
                readonly property bool overflows: contentWidth > width
                function bringIntoView(index) {
                    currentIndex = index
                    positionViewAtIndex(index, ListView.Contain)
                }
                Layout.fillWidth: true
                Layout.preferredHeight: 46 + (overflows ? stripBar.implicitHeight + 2 : 0)
                // Room for the focus ring of the first and last chip.
                Layout.leftMargin: -5
                Layout.rightMargin: -5
                leftMargin: 5
                rightMargin: 5
                orientation: ListView.Horizontal
                spacing: 8
                // Every chip made at once: the view then knows their real widths and keeps a
                // chip reached with End or an arrow wholly in view.
                cacheBuffer: 100000
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.horizontal: ScrollBar {
                    id: stripBar
                    objectName: "stageScrollBar"
                    policy: chips.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    leftPadding: chips.leftMargin
                    rightPadding: chips.rightMargin
                    topPadding: 0
                    bottomPadding: 2
                    contentItem: Rectangle {
                        implicitHeight: 8
                        radius: 4
                        color: stripBar.pressed ? Theme.onSurface : stripBar.hovered ? Theme.onSurfaceVariant : Theme.outline
                    }
                    background: Rectangle {
                        x: stripBar.leftPadding
                        y: stripBar.topPadding
                        width: stripBar.availableWidth
                        height: stripBar.availableHeight
                        radius: 4
                        color: Theme.surfaceContainer
                    }
                }
                model: screen.stageChips
                delegate: StageChip {
                    objectName: "stageChip" + index
                    text: modelData.label
                    selected: modelData.selected
                    onClicked: {
                        // A clicked chip becomes the current one: the arrows go on from it.
                        // The chips are made anew with the chosen one's check mark (this chip
                        // is gone once selectChip returns), which widens it: one at the strip's
                        // edge is then scrolled wholly into view.
                        const chosen = index
                        const strip = chips
                        strip.currentIndex = chosen
                        screen.selectChip(chosen)
                        Qt.callLater(strip.bringIntoView, chosen)
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            LoadingView {
                objectName: "loadingView"
                anchors.fill: parent
                visible: screen.isLoading
                icon: "\ue85d"
                title: qsTr("Loading tasks...")
            }

            StateView {
                objectName: "errorView"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage !== ""
                icon: "\ue000"
                tint: Theme.error
                title: qsTr("Oops! Something went wrong")
                message: screen.errorMessage
                actionText: qsTr("Retry")
                actionIcon: "\ue5d5"
                onActionClicked: screen.loadTasks()
            }

            StateView {
                objectName: "emptyView"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage === "" && screen.filteredTasks.count === 0
                icon: "\ue85d"
                title: qsTr("No tasks found")
                message: screen.emptyMessage
            }

            PullToRefreshList {
                id: list
                objectName: "taskList"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage === "" && screen.filteredTasks.count > 0
                model: screen.filteredTasks
                // A new list starts with its first tile current, as it did before the reset.
                Connections {
                    target: screen.filteredTasks
                    function onModelReset() { Qt.callLater(() => list.currentIndex = list.count > 0 ? 0 : -1) }
                }
                onRefreshRequested: screen.loadTasks()
                delegate: TaskTile {
                    width: list.width - 2 * page.sideMargin
                    x: page.sideMargin
                    onClicked: screen.openTask(model.index)
                    onStopClicked: screen.stopRunningTimer()
                }
            }
        }
    }

    footer: Rectangle {
        implicitHeight: 56
        color: Theme.surfaceContainer
        Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }

        IconButton {
            objectName: "settingsButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\ue8b8"
            accessibleName: qsTr("Settings")
            onClicked: page.settingsRequested()
        }

        TextIconButton {
            objectName: "testNotificationButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Test notification")
            glyph: "\ue7f7"
            onClicked: screen.sendTestNotification()
        }
    }

    SnackBar { id: snackBar }

    // After the first frame, as the route argument is read.
    Component.onCompleted: Qt.callLater(() => screen.setRouteArgument(page.routeArguments))
}
