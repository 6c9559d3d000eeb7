import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The running-session banner: takes no room while no session runs. Paused, it turns to the
// warning colour, says since when, and offers Resume beside Stop.
AbstractButton {
    id: banner

    property bool showProjectName: false
    property alias projectName: backend.projectName
    readonly property alias timerState: backend
    readonly property bool paused: backend.isTimerPaused
    // Running: greens; paused: the warning oranges.
    readonly property color accent: paused ? "#E65100" : "#2E7D32"
    readonly property color accentText: paused ? "#BF360C" : "#1B5E20"
    signal openTaskDetail(var args)

    RunningTimerIndicator {
        id: backend
        onOpenTaskDetail: args => banner.openTaskDetail(args)
    }
    RunningClock {
        id: clock
        active: banner.visible
    }

    // Where the clock and buttons leave the names too little room (a phone-sized window), they
    // move to a second line under the names.
    // Still too narrow on their own line (a long translation), Resume shows only its icon.
    readonly property bool stacked: controlsWidth > width - 200
    readonly property bool resumeIconOnly: stacked && controlsWidth > width - 16
    // The controls' width with every word shown; measured from parts that do not depend on it.
    readonly property real controlsWidth: clockPill.width + stopButton.implicitWidth + 24 + 8 * 3
        + (paused ? resumeButton.leftPadding + resumeButton.rightPadding + 20 + 8 + resumeWords.advanceWidth + 8 : 0)

    TextMetrics {
        id: resumeWords
        font.pixelSize: 14
        font.weight: Font.Medium
        text: qsTr("Resume")
    }

    visible: backend.isTimerRunning
    implicitHeight: visible ? (stacked ? names.height + controls.height + 20 : 64) : 0
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: backend.isTimerPaused
                     ? qsTr("Paused timer: %1, %2, %3. Open task").arg(backend.taskText).arg(clock.text).arg(backend.pausedText)
                     : qsTr("Running timer: %1, %2. Open task").arg(backend.taskText).arg(clock.text)
    Accessible.onPressAction: backend.open()
    Keys.onReturnPressed: backend.open()
    Keys.onEnterPressed: backend.open()
    Keys.onSpacePressed: backend.open()
    onClicked: backend.open()

    background: Rectangle {
        color: banner.paused ? (banner.hovered ? "#FFE9CC" : "#FFF3E0") : (banner.hovered ? "#E3F2E6" : "#EDF7EF")
        // The banner spans the window: an outline outside it would be cut off.
        FocusRing { shown: banner.visualFocus; inside: true }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: banner.paused ? "#FFCC80" : "#C8E6C9"
        }
    }

    contentItem: Item {
        Rectangle {
            id: dot
            x: 16
            y: names.y + names.height / 2 - height / 2
            width: 10
            height: 10
            radius: 5
            color: banner.accent
        }

        Column {
            id: names
            anchors.left: dot.right
            anchors.leftMargin: 12
            anchors.right: banner.stacked ? parent.right : controls.left
            anchors.rightMargin: 12
            y: banner.stacked ? 10 : (parent.height - height) / 2
            Label {
                objectName: "indicatorProject"
                visible: banner.showProjectName && !banner.paused
                width: parent.width
                text: backend.projectText
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.grey600
            }
            Label {
                objectName: "indicatorPaused"
                visible: banner.paused
                width: parent.width
                text: backend.pausedText
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: banner.accentText
            }
            Label {
                objectName: "indicatorTask"
                width: parent.width
                text: backend.taskText
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Medium
                color: Theme.onSurface
            }
        }

        Row {
            id: controls
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: banner.stacked ? names.y + names.height + 2 : (parent.height - height) / 2
            spacing: 8

            Rectangle {
                id: clockPill
                anchors.verticalCenter: parent.verticalCenter
                width: pill.implicitWidth + 24
                height: 32
                radius: 16
                color: "white"
                border.width: 1
                border.color: banner.paused ? "#FFCC80" : "#A5D6A7"
                Row {
                    id: pill
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: banner.paused ? "\ue034" : "\ue425"
                        size: 18
                        color: banner.accent
                    }
                    Label {
                        objectName: "indicatorClock"
                        anchors.verticalCenter: parent.verticalCenter
                        text: clock.text
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        color: banner.accentText
                    }
                }
            }

            TextIconButton {
                id: resumeButton
                objectName: "indicatorResume"
                visible: banner.paused
                iconOnly: banner.resumeIconOnly
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Resume")
                glyph: "\ue037"
                color: "#E65100"
                Accessible.name: qsTr("Resume timer")
                onClicked: backend.resume()
            }

            StopButton {
                id: stopButton
                objectName: "indicatorStop"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: backend.stop()
            }

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: "\ue5cc"
                color: Theme.onSurfaceVariant
            }
        }
    }
}
