import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The small red "Stop" button of a running session.
Button {
    id: control

    text: qsTr("Stop")
    implicitHeight: 36
    topInset: 0
    bottomInset: 0
    leftPadding: 12
    rightPadding: 16
    hoverEnabled: true
    highlighted: true
    font.capitalization: Font.MixedCase
    Material.accent: "#C62828"
    Material.background: "#C62828"
    Material.foreground: "white"
    Accessible.name: qsTr("Stop timer")
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: FilledButtonBackground {
        control: control
        implicitHeight: 36
        fill: "#C62828"
        elevation: 0
    }

    contentItem: Row {
        spacing: 4
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: "\ue047"
            size: 18
            color: "white"
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.pixelSize: 14
            font.weight: Font.Medium
            color: "white"
        }
    }
}
