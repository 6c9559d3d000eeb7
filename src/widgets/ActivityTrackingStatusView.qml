import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvel

// The activity-tracking status card, and the way to enable system-wide tracking when only
// in-app tracking runs for want of permission.
ColumnLayout {
    id: root

    readonly property alias status: status
    spacing: 12

    ActivityTrackingStatus {
        id: status
        onEnableSucceeded: successDialog.open()
        onEnableFailed: error => {
            errorDialog.text = qsTr("Failed to enable enhanced tracking: %1").arg(error)
                + "\n\n" + qsTr("You can manually enable it by running:") + "\nsudo usermod -a -G input $USER"
            errorDialog.open()
        }
    }

    readonly property color accent: status.mode === "native" ? "#2E7D32" : status.mode === "appOnly" ? "#EF6C00" : "#757575"

    Card {
        objectName: "statusCard"
        Layout.fillWidth: true
        implicitHeight: Math.max(76, lines.implicitHeight + 28)
        Accessible.role: Accessible.StaticText
        Accessible.name: status.title + ": " + status.text + (status.scope ? ". " + status.scope : "")
        Rectangle {
            id: iconBox
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.14)
            MaterialIcon {
                anchors.centerIn: parent
                icon: status.mode === "native" ? "\ue32a" : status.mode === "appOnly" ? "\ue8b9" : "\ue14b"
                color: root.accent
            }
        }
        Column {
            id: lines
            anchors.left: iconBox.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "statusTitle"
                text: status.title
                font.pixelSize: 15
                font.weight: Font.Medium
                color: root.accent
            }
            Label {
                objectName: "statusText"
                width: parent.width
                text: status.text
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "statusScope"
                width: parent.width
                visible: text !== ""
                topPadding: 2
                text: status.scope
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
    }

    Rectangle {
        objectName: "enhancedTrackingOffer"
        Layout.fillWidth: true
        visible: status.offerEnhancedTracking
        implicitHeight: offer.implicitHeight + 32
        radius: 12
        color: "#FFF3E0"
        border.width: 1
        border.color: "#FFCC80"

        ColumnLayout {
            id: offer
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
            Row {
                spacing: 8
                MaterialIcon { icon: "\ue88e"; size: 20; color: "#E65100"; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Enable Enhanced Tracking")
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: "#BF360C"
                }
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("For accurate productivity metrics across all applications:")
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("• Click \"Enable Now\" to automatically set up permissions\n• Or follow manual setup instructions\n• Requires one-time administrator permission")
                wrapMode: Text.Wrap
                font.pixelSize: 13
                lineHeight: 1.2
                color: Theme.onSurfaceVariant
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 12
                Item { Layout.fillWidth: true }
                ActionButton {
                    objectName: "manualSetupButton"
                    text: qsTr("Manual Setup")
                    accent: "#E65100"
                    onClicked: instructionsDialog.open()
                }
                ActionButton {
                    objectName: "enableNowButton"
                    text: qsTr("Enable Now")
                    filled: true
                    accent: "#EF6C00"
                    onClicked: confirmDialog.open()
                }
            }
        }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "enableConfirmDialog"
        parent: Overlay.overlay
        title: qsTr("Enable Enhanced Activity Tracking")
        text: qsTr("Enhanced tracking monitors keyboard and mouse activity across all applications for accurate productivity metrics.<br><br>This requires administrator permission to add your user to the system's input group.<br><br><b>You will need to log out and back in after enabling.</b>")
        textFormat: Text.StyledText
        confirmText: qsTr("Enable")
        dismissible: false
        onConfirmed: status.enableEnhancedTracking()
    }

    MessageDialog {
        id: successDialog
        objectName: "enableSuccessDialog"
        title: qsTr("Success")
        text: qsTr("Enhanced tracking has been enabled.\n\nPlease log out and log back in for the changes to take effect.")
        buttonText: qsTr("OK")
    }

    MessageDialog {
        id: errorDialog
        objectName: "enableErrorDialog"
        title: qsTr("Error")
        buttonText: qsTr("OK")
    }

    MessageDialog {
        id: instructionsDialog
        objectName: "instructionsDialog"
        title: qsTr("Enable Enhanced Activity Tracking")
        buttonText: qsTr("Close")
        contentComponent: Component {
            // A short window scrolls the steps, with the bar showing that there is more.
            Flickable {
                id: steps
                implicitHeight: Math.min(instructions.implicitHeight, 360)
                contentWidth: width
                contentHeight: instructions.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: instructions.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                Column {
                    id: instructions
                    objectName: "manualSetupInstructions"
                    // Clear of the scroll bar a short window shows.
                    width: steps.width - steps.ScrollBar.vertical.width - 4
                    spacing: 12
                    Label { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14; text: qsTr("Enhanced tracking provides accurate metrics by monitoring activity across all applications, not just within Quorvel.") }
                    Label { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14; font.bold: true; text: qsTr("Option 1: Automatic Setup (Recommended)") }
                    Label { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14; text: qsTr("Close this dialog and click the \"Enable Now\" button. You will be prompted for your administrator password.") }
                    Label { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14; font.bold: true; text: qsTr("Option 2: Manual Setup") }
                    Rectangle {
                        width: parent.width
                        height: command.implicitHeight + 20
                        radius: 8
                        color: Theme.surfaceContainer
                        TextEdit {
                            id: command
                            objectName: "manualSetupSteps"
                            x: 10
                            y: 10
                            width: parent.width - 20
                            readOnly: true
                            selectByMouse: true
                            font.family: "monospace"
                            font.pixelSize: 13
                            // A narrow window breaks the command's line rather than cutting it.
                            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                            color: Theme.onSurface
                            text: qsTr("1. Open terminal and run:\n   sudo usermod -a -G input $USER\n\n2. Log out and log back in\n\n3. Restart Quorvel")
                            Accessible.name: qsTr("Manual setup steps")
                        }
                    }
                    Label { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14; font.italic: true; text: qsTr("Note: Basic tracking (in-app only) works without any special permissions and is suitable for most users.") }
                }
            }
        }
    }
}
