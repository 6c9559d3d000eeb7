import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Route "/settings": the running session's banner, the screenshot settings the engine uses, the
// activity-tracking status and the user's switches.
ScreenPage {
    id: page
    objectName: "settingsScreen"

    readonly property alias screen: screen
    signal taskDetailRequested(var arguments)

    SettingsScreen {
        id: screen
        onStartupUpdateFailed: snackBar.showMessage(qsTr("Failed to update startup settings"), true, 4000)
    }

    header: AppBar {
        title: qsTr("Settings")
        showBack: true
        onBackClicked: page.backRequested()
    }

    Spinner {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: screen.isLoading
        Material.accent: Theme.brand
    }

    StateView {
        objectName: "errorView"
        anchors.fill: parent
        visible: !screen.isLoading && !screen.hasSettings
        icon: "\ue000"
        tint: Theme.error
        title: qsTr("Oops! Something went wrong")
        message: screen.errorMessage !== "" ? screen.errorMessage : qsTr("Failed to load settings")
        actionText: qsTr("Retry")
        actionIcon: "\ue5d5"
        onActionClicked: screen.loadSettings()
    }

    // The session's state, as on the projects and tasks screens.
    RunningTimerIndicatorView {
        id: banner
        objectName: "runningTimerIndicator"
        width: parent.width
        showProjectName: true
        onOpenTaskDetail: args => page.taskDetailRequested(args)
    }

    Flickable {
        id: content
        objectName: "settingsContent"
        anchors.fill: parent
        anchors.topMargin: banner.implicitHeight
        visible: !screen.isLoading && screen.hasSettings
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        readonly property KeepFocusInView keepFocusInView: KeepFocusInView { flickable: content }

        ColumnLayout {
            id: column
            x: Math.max(16, (content.width - width) / 2)
            y: 16
            width: Math.min(content.width - 32, 720)
            spacing: 12

            NoticeBox {
                objectName: "offlineNotice"
                Layout.fillWidth: true
                // The offline copy's notice, or why the last refresh changed nothing or not all.
                visible: screen.errorMessage !== ""
                icon: "\ue88e"
                text: screen.errorMessage
            }

            SectionHeading { text: qsTr("SCREENSHOT SETTINGS") }

            SettingTile {
                objectName: "captureModeTile"
                Layout.fillWidth: true
                icon: "\ue30c"
                title: qsTr("Capture Mode")
                value: screen.captureModeValue
                description: screen.captureModeDescription
            }
            SettingTile {
                objectName: "randomTile"
                Layout.fillWidth: true
                icon: "\ue043"
                title: qsTr("Random Screenshot")
                value: screen.randomValue
                description: screen.randomDescription
            }
            SettingTile {
                objectName: "intervalTile"
                Layout.fillWidth: true
                visible: screen.showInterval
                icon: "\ue425"
                title: qsTr("Screenshot Interval")
                value: screen.intervalValue
                description: qsTr("Fixed time between screenshots")
            }
            SettingTile {
                objectName: "idleTile"
                Layout.fillWidth: true
                icon: "\ue88b"
                title: qsTr("Idle Threshold")
                value: screen.idleValue
                description: screen.idleDescription
            }

            SectionHeading { text: qsTr("ACTIVITY TRACKING") }

            ActivityTrackingStatusView {
                objectName: "trackingStatus"
                Layout.fillWidth: true
            }

            SectionHeading { text: qsTr("USER PREFERENCES") }

            ToggleTile {
                objectName: "notificationsToggle"
                Layout.fillWidth: true
                icon: "\ue7f4"
                title: qsTr("Notifications")
                description: qsTr("Show desktop notifications for timer events")
                checked: screen.notificationsEnabled
                onToggled: value => screen.setNotifications(value)
            }
            ToggleTile {
                objectName: "silentModeToggle"
                Layout.fillWidth: true
                icon: "\ue04f"
                title: qsTr("Silent Mode")
                description: qsTr("Disable all sounds (including screenshots)")
                checked: screen.soundEnabled
                onToggled: value => screen.setSilentMode(value)
            }
            ToggleTile {
                objectName: "startWithSystemToggle"
                Layout.fillWidth: true
                icon: "\ue8ac"
                title: qsTr("Start with System")
                description: qsTr("Launch Quorvel when computer starts")
                checked: screen.startWithSystem
                onToggled: value => screen.setStartWithSystem(value)
            }

            NoticeBox {
                Layout.fillWidth: true
                Layout.topMargin: 8
                icon: "\ue88e"
                heading: qsTr("About Settings")
                text: qsTr("These settings are read-only and configured by your administrator. They control how screenshots are captured during your work sessions.")
            }

            BusyButton {
                objectName: "refreshSettingsButton"
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: qsTr("Refresh Settings")
                onClicked: screen.loadSettings()
            }
        }
    }

    SnackBar { id: snackBar }

    Component.onCompleted: screen.start()
}
