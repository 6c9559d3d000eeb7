import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The running clock and stop button inside the timed task's tile; paused, the clock turns to the
// warning colour and says so, and Resume comes beside Stop.
Row {
    id: badge

    readonly property bool paused: TrackingEngine.isTimerPaused
    // Narrow: the clock alone, its colour and icon telling that it is paused.
    property bool compact: false
    // Wide: the time the pause began as well.
    property bool showSince: false
    // The room the badge has; where Resume's words do not fit in it, Resume shows only its icon.
    property real availableWidth: Number.POSITIVE_INFINITY
    readonly property real fullWidth: clockPill.width + stopButton.implicitWidth + spacing
        + (paused ? resumeButton.leftPadding + resumeButton.rightPadding + 20 + 8 + resumeWords.advanceWidth + spacing : 0)

    TextMetrics {
        id: resumeWords
        font.pixelSize: 14
        font.weight: Font.Medium
        text: qsTr("Resume")
    }
    signal stopClicked()

    spacing: compact ? 4 : 8

    RunningClock { id: elapsed; active: badge.visible }

    Rectangle {
        id: clockPill
        anchors.verticalCenter: parent.verticalCenter
        width: clock.implicitWidth + 20
        height: 30
        radius: 15
        color: badge.paused ? "#FFF3E0" : "#E8F5E9"
        Accessible.role: Accessible.StaticText
        Accessible.name: badge.paused ? qsTr("Paused (%1) since %2, %3").arg(TrackingEngine.pauseReason).arg(TrackingEngine.pausedSince).arg(elapsed.text)
                                      : qsTr("Running, %1").arg(elapsed.text)
        Row {
            id: clock
            anchors.centerIn: parent
            spacing: 4
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: badge.paused ? "\ue034" : "\ue425"
                size: 16
                color: badge.paused ? "#E65100" : "#2E7D32"
            }
            Label {
                objectName: "badgeClock"
                anchors.verticalCenter: parent.verticalCenter
                text: !badge.paused || badge.compact ? elapsed.text
                      : badge.showSince ? qsTr("%1 · Paused (%2) since %3").arg(elapsed.text).arg(TrackingEngine.pauseReason).arg(TrackingEngine.pausedSince)
                      : qsTr("%1 · Paused (%2)").arg(elapsed.text).arg(TrackingEngine.pauseReason)
                font.pixelSize: 14
                font.weight: Font.Medium
                color: badge.paused ? "#BF360C" : "#1B5E20"
            }
        }
    }

    TextIconButton {
        id: resumeButton
        objectName: "badgeResume"
        visible: badge.paused
        iconOnly: badge.fullWidth > badge.availableWidth
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Resume")
        glyph: "\ue037"
        color: "#E65100"
        Accessible.name: qsTr("Resume timer")
        onClicked: TrackingEngine.requestResumeTimer()
    }

    StopButton {
        id: stopButton
        objectName: "badgeStop"
        anchors.verticalCenter: parent.verticalCenter
        onClicked: badge.stopClicked()
    }
}
