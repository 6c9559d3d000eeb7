import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// Route "/task-detail": one task's clock and figures; start, stop and resume its timer.
ScreenPage {
    id: page
    objectName: "taskDetailScreen"

    readonly property alias screen: screen

    TaskDetailScreen {
        id: screen
        onConfirmSwitchTask: (runningName, taskName) => {
            switchDialog.text = qsTr("\"%1\" is currently being tracked. Do you want to stop the current timer and start tracking \"%2\"?").arg(runningName).arg(taskName)
            switchDialog.open()
        }
        onExplainScreenshots: screenshotsDialog.open()
        onShowSuccess: message => snackBar.showMessage(message, false)
        onShowError: message => snackBar.showMessage(message, true)
    }

    header: AppBar {
        title: qsTr("Selected Task")
        showBack: true
        onBackClicked: page.backRequested()
    }

    Spinner {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: screen.isLoading && !screen.isRunning
        Material.accent: Theme.brand
    }

    StateView {
        objectName: "errorView"
        anchors.fill: parent
        // The task's own session never hides behind it: its clock, Resume and Stop stay.
        visible: !screen.isLoading && screen.errorMessage !== "" && !screen.isRunning
        icon: "\ue000"
        tint: Theme.error
        title: qsTr("Oops! Something went wrong")
        message: screen.errorMessage
        actionText: qsTr("Retry")
        actionIcon: "\ue5d5"
        onActionClicked: screen.loadTaskDetails()
    }

    Flickable {
        id: content
        objectName: "taskContent"
        anchors.fill: parent
        visible: screen.isRunning || (!screen.isLoading && screen.errorMessage === "")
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
            width: Math.min(content.width - 32, 640)
            spacing: 16

            Card {
                Layout.fillWidth: true
                implicitHeight: 80
                Rectangle {
                    id: avatar
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48
                    height: 48
                    radius: 12
                    color: Theme.primaryContainer
                    Label {
                        anchors.centerIn: parent
                        text: screen.taskInitial
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: Theme.onPrimaryContainer
                    }
                }
                Column {
                    anchors.left: avatar.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Label {
                        objectName: "taskName"
                        width: parent.width
                        text: screen.taskName
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.Medium
                        color: Theme.onSurface
                    }
                    Label {
                        objectName: "projectName"
                        width: parent.width
                        text: screen.projectName
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            Card {
                objectName: "timerSection"
                Layout.fillWidth: true
                implicitHeight: timer.implicitHeight + 48
                ColumnLayout {
                    id: timer
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 8
                    Label {
                        objectName: "clock"
                        Layout.alignment: Qt.AlignHCenter
                        text: screen.elapsedText
                        font.pixelSize: 56
                        font.weight: Font.Light
                        color: Theme.onSurface
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Elapsed %1").arg(text)
                    }
                    Row {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        readonly property color statusColor: screen.isPaused ? "#EF6C00" : screen.isRunning ? "#2E7D32" : Theme.grey600
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: parent.statusColor
                        }
                        Label {
                            objectName: "status"
                            text: screen.isPaused ? qsTr("Timer Paused (Idle)") : screen.isRunning ? qsTr("Timer Running") : qsTr("Timer Stopped")
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: parent.statusColor
                        }
                    }
                    Item { Layout.preferredHeight: 8; Layout.preferredWidth: 1 }
                    BusyButton {
                        objectName: "resumeButton"
                        Layout.fillWidth: true
                        visible: screen.isPaused && screen.isRunning
                        text: qsTr("Resume Timer")
                        onClicked: screen.resumeTimer()
                    }
                    BusyButton {
                        objectName: "toggleButton"
                        Layout.fillWidth: true
                        text: screen.isRunning ? qsTr("Stop Timer") : qsTr("Start Timer")
                        color: screen.isRunning ? "#C62828" : Theme.brand
                        onClicked: screen.toggleTimer()
                    }
                }
            }

            // The details could not load while this task's session runs: say so here, with Retry.
            StateView {
                objectName: "detailsErrorView"
                Layout.fillWidth: true
                Layout.preferredHeight: 240
                visible: screen.isRunning && !screen.isLoading && screen.errorMessage !== ""
                icon: "\ue000"
                tint: Theme.error
                title: qsTr("Task details could not be loaded")
                message: screen.errorMessage
                actionText: qsTr("Retry")
                actionIcon: "\ue5d5"
                onActionClicked: screen.loadTaskDetails()
            }

            RowLayout {
                Layout.fillWidth: true
                visible: screen.errorMessage === ""
                spacing: 16
                StatCard { Layout.fillWidth: true; Layout.preferredWidth: 1; objectName: "todayStat"; icon: "\ue8df"; value: screen.todayText; label: qsTr("Today"); accent: "#F57C00" }
                StatCard { Layout.fillWidth: true; Layout.preferredWidth: 1; objectName: "weekStat"; icon: "\ue935"; value: screen.weekText; label: qsTr("This Week"); accent: "#0097A7" }
            }

            Card {
                objectName: "activitySection"
                Layout.fillWidth: true
                implicitHeight: activity.implicitHeight + 40
                ColumnLayout {
                    id: activity
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 12
                    Row {
                        spacing: 8
                        MaterialIcon { icon: "\ue873"; size: 20; color: Theme.brand; anchors.verticalCenter: parent.verticalCenter }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Type task description here")
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: Theme.onSurface
                        }
                    }
                    TextArea {
                        id: descriptionField
                        objectName: "descriptionField"
                        Layout.fillWidth: true
                        // Grows to three lines, then scrolls.
                        Layout.preferredHeight: Math.min(Math.max(implicitHeight, 56), 3 * font.pixelSize * 1.4 + topPadding + bottomPadding)
                        placeholderText: qsTr("Describe what you're working on...")
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 15
                        color: Theme.onSurface
                        placeholderTextColor: Theme.onSurfaceVariant
                        selectByMouse: true
                        Material.accent: Theme.brand
                        Accessible.name: qsTr("Task description")
                        Keys.onTabPressed: event => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                        text: screen.descriptionDraft
                        onTextChanged: screen.descriptionDraft = text
                    }
                    Rectangle {
                        objectName: "recentActivity"
                        Layout.fillWidth: true
                        visible: screen.hasRecentActivity
                        implicitHeight: recent.implicitHeight + 24
                        radius: 12
                        color: Theme.surfaceContainerLow
                        Column {
                            id: recent
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 4
                            Label { text: qsTr("Recent Activity"); font.pixelSize: 12; font.weight: Font.Medium; color: Theme.brand }
                            Label {
                                objectName: "recentText"
                                width: parent.width
                                text: screen.descriptionText
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.onSurface
                            }
                            Label { text: qsTr("No activity captured yet"); font.pixelSize: 12; font.italic: true; color: Theme.onSurfaceVariant }
                        }
                    }
                }
            }

            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                MaterialIcon { icon: "\ue0be"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.supportEmail
                    font.pixelSize: 13
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    ConfirmDialog {
        id: switchDialog
        objectName: "switchDialog"
        title: qsTr("Timer Already Running")
        confirmText: qsTr("Switch Task")
        dismissible: false
        onAccepted: screen.answerSwitch(true)
        onRejected: screen.answerSwitch(false)
    }

    // GNOME on Wayland: why the desktop is about to ask, before it asks (once).
    ConfirmDialog {
        id: screenshotsDialog
        objectName: "screenshotsDialog"
        title: qsTr("Screenshots on This Desktop")
        textFormat: Text.StyledText
        text: qsTr("While a timer runs, Quorvel takes screenshots for your organisation's tracking server, as its administrator has set it up.")
            + "<br><br>" + qsTr("Your desktop asks you once whether Quorvel may take them: choose <b>Allow</b> in its next question. It does not ask again.")
            + "<br><br>" + qsTr("If you choose Deny, your time is still tracked, but no screenshots are sent.")
        confirmText: qsTr("Continue")
        dismissible: false
        onAccepted: screen.answerScreenshots(true)
        onRejected: screen.answerScreenshots(false)
    }

    SnackBar { id: snackBar }

    Component.onCompleted: Qt.callLater(() => screen.setRouteArgument(page.routeArguments))
}
