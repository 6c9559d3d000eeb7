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

    // The running-timer banner was tapped: open its task.
    signal taskDetailRequested(var arguments)
    // The settings button was pressed.
    signal settingsRequested()

    TasksScreen {
        id: screen
        onTestNotificationSent: snackBar.showMessage("Test notification sent!", false, 2000)
    }

    header: AppBar {
        title: "Tasks View"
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
            Layout.leftMargin: 16
            Layout.rightMargin: 16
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
                    TimeSummaryItem { Layout.fillWidth: true; Layout.preferredWidth: 1; value: screen.todayText; label: "Today"; accent: "#F57C00" }
                    Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 36; color: Theme.outlineVariant }
                    TimeSummaryItem { Layout.fillWidth: true; Layout.preferredWidth: 1; value: screen.weekText; label: "This Week"; accent: "#0097A7" }
                    Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 36; color: Theme.outlineVariant }
                    TimeSummaryItem { Layout.fillWidth: true; Layout.preferredWidth: 1; value: screen.monthText; label: "This Month"; accent: "#388E3C" }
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
                text: "Swipe to see all stages →"
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: chips
                objectName: "stageStrip"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: screen.stageChips
                delegate: StageChip {
                    objectName: "stageChip" + index
                    text: modelData.label
                    selected: modelData.selected
                    onClicked: screen.selectChip(index)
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
                title: "Loading tasks..."
            }

            StateView {
                objectName: "errorView"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage !== ""
                icon: "\ue000"
                tint: Theme.error
                title: "Oops! Something went wrong"
                message: screen.errorMessage
                actionText: "Retry"
                actionIcon: "\ue5d5"
                onActionClicked: screen.loadTasks()
            }

            StateView {
                objectName: "emptyView"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage === "" && screen.filteredTasks.count === 0
                icon: "\ue85d"
                title: "No tasks found"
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
                    width: list.width - 32
                    x: 16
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
            accessibleName: "Settings"
            onClicked: page.settingsRequested()
        }

        TextIconButton {
            objectName: "testNotificationButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "Test notification"
            glyph: "\ue7f7"
            onClicked: screen.sendTestNotification()
        }
    }

    SnackBar { id: snackBar }

    // After the first frame, as the route argument is read.
    Component.onCompleted: Qt.callLater(() => screen.setRouteArgument(page.routeArguments))
}
