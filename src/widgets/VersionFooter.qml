import QtQuick
import QtQuick.Controls
import Quorvel

// The footer bar across the window: the version at its left, optional content in its middle.
Rectangle {
    id: footer

    default property alias middle: middleHolder.data

    implicitHeight: 48
    color: Theme.surfaceContainer

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }

    Label {
        objectName: "versionLabel"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "v1.0"
        color: Theme.onSurfaceVariant
        font.pixelSize: 13
    }

    Item {
        id: middleHolder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
