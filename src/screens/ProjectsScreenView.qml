import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Route "/projects": the user's projects with their hours, search, sign-out and exit.
ScreenPage {
    id: page
    objectName: "projectsScreen"

    readonly property alias screen: screen
    // The cards, search and rows keep to a readable width in a wide window (a 4K screen at
    // scale 2 is 1920 px wide), centred; the list still scrolls from anywhere in the window.
    readonly property real sideMargin: Math.max(16, (width - 1200) / 2)

    // The running-timer banner was tapped: open its task.
    signal taskDetailRequested(var arguments)
    // The settings button was pressed.
    signal settingsRequested()

    ProjectsScreen {
        id: screen
        onExitApplication: Qt.exit(0)
    }

    header: AppBar {
        title: qsTr("Projects")
        leadingIcon: "\ue9b0"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RunningTimerIndicatorView {
            objectName: "runningTimerIndicator"
            Layout.fillWidth: true
            showProjectName: true
            onOpenTaskDetail: args => page.taskDetailRequested(args)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: page.sideMargin
            Layout.rightMargin: page.sideMargin
            Layout.topMargin: 16
            spacing: 16
            visible: !screen.isLoading

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                SummaryCard {
                    objectName: "todayCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "\ue8df"
                    accent: "#F57C00"
                    value: screen.todayText
                    label: qsTr("Today")
                }
                SummaryCard {
                    objectName: "weekCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "\ue935"
                    accent: "#0097A7"
                    value: screen.weekText
                    label: qsTr("This Week")
                }
                SummaryCard {
                    objectName: "monthCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "\ue916"
                    accent: "#388E3C"
                    value: screen.monthText
                    label: qsTr("This Month")
                }
            }

            SearchRow {
                id: search
                Layout.fillWidth: true
                visible: screen.hasProjects
                onTextChanged: screen.searchText = text
                onRefreshClicked: screen.loadProjects()
            }

            RowLayout {
                objectName: "listHeader"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: screen.hasProjects
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Recency")
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.onSurfaceVariant
                }
                Label {
                    text: qsTr("Hours")
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.onSurfaceVariant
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
                icon: "\ue2c7"
                title: qsTr("Loading projects...")
                message: qsTr("Please wait while we fetch your projects")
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
                onActionClicked: screen.loadProjects()
            }

            StateView {
                objectName: "emptyView"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage === "" && screen.filteredProjects.count === 0
                icon: "\ue2c8"
                title: qsTr("No projects found")
                message: qsTr("You don't have any projects assigned yet")
            }

            PullToRefreshList {
                id: list
                objectName: "projectList"
                anchors.fill: parent
                visible: !screen.isLoading && screen.errorMessage === "" && screen.filteredProjects.count > 0
                model: screen.filteredProjects
                // A new list starts with its first tile current, as it did before the reset.
                Connections {
                    target: screen.filteredProjects
                    function onModelReset() { Qt.callLater(() => list.currentIndex = list.count > 0 ? 0 : -1) }
                }
                onRefreshRequested: screen.loadProjects()
                delegate: ProjectTile {
                    width: list.width - 2 * page.sideMargin
                    x: page.sideMargin
                    onClicked: screen.openProject(model.index)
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

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            TextIconButton {
                objectName: "logoutButton"
                text: qsTr("Logout")
                glyph: "\ue9ba"
                color: Theme.error
                onClicked: logoutDialog.open()
            }
            TextIconButton {
                objectName: "exitButton"
                text: qsTr("Exit")
                glyph: "\ue879"
                color: Theme.onSurfaceVariant
                onClicked: exitDialog.open()
            }
        }
    }

    // What ends with the program or the sign-in: the running session's timer, named.
    readonly property string sessionEndLine: TrackingEngine.isTimerRunning
        ? "\n\n" + qsTr("The timer of \"%1\" stops, after its last screenshot.").arg(TrackingEngine.currentTaskName || qsTr("the running task"))
        : ""

    ConfirmDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        title: qsTr("Logout")
        text: qsTr("Are you sure you want to logout?") + page.sessionEndLine
        confirmText: qsTr("Logout")
        onConfirmed: screen.logout()
    }

    ConfirmDialog {
        id: exitDialog
        objectName: "exitDialog"
        title: qsTr("Exit Application")
        text: qsTr("Are you sure you want to exit Quorvel completely?") + page.sessionEndLine
        confirmText: qsTr("Exit")
        destructive: true
        onConfirmed: screen.exitApp()
    }

    ProgressOverlay {
        objectName: "signOutProgress"
        visible: screen.isSigningOut
    }

    Component.onCompleted: screen.loadProjects()
}
