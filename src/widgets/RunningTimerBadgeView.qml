import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The running clock and stop button inside the timed task's tile.
Row {
    id: badge

    signal stopClicked()

    spacing: 8

    RunningClock { id: elapsed; active: badge.visible }

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: clock.implicitWidth + 20
        height: 30
        radius: 15
        color: "#E8F5E9"
        Row {
            id: clock
            anchors.centerIn: parent
            spacing: 4
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: "\ue425"
                size: 16
                color: "#2E7D32"
            }
            Label {
                objectName: "badgeClock"
                anchors.verticalCenter: parent.verticalCenter
                text: elapsed.text
                font.pixelSize: 14
                font.weight: Font.Medium
                color: "#1B5E20"
            }
        }
    }

    StopButton {
        objectName: "badgeStop"
        anchors.verticalCenter: parent.verticalCenter
        onClicked: badge.stopClicked()
    }
}
