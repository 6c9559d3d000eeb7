import QtQuick
import QtQuick.Controls
import Quorvel

// The centred card of the server URL and sign-in screens: logo, title and line, then the
// form's own items. At most 360 wide; the page scrolls when the window is too small for it.
Flickable {
    id: root

    property string title
    property string subtitle
    default property alias content: form.data

    contentWidth: width
    contentHeight: Math.max(height, card.height + 48)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    readonly property KeepFocusInView keepFocusInView: KeepFocusInView { flickable: root }

    Rectangle {
        id: card
        objectName: "formCard"
        width: Math.min(360, root.width - 32)
        height: Math.ceil(column.implicitHeight) + 64
        x: Math.round((root.contentWidth - width) / 2)
        y: Math.round((root.contentHeight - height) / 2)
        radius: 20
        color: Theme.surfaceContainerLowest

        Shadow { elevation: 2 }

        Column {
            id: column
            x: 28
            y: 32
            width: card.width - 56
            spacing: 0

            Image {
                objectName: "logo"
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/assets/images/quorvel_logo.png"
                width: 180
                height: width * (implicitHeight > 0 ? implicitHeight / implicitWidth : 0.4)
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                Accessible.role: Accessible.Graphic
                Accessible.name: "Quorvel"
            }

            Item { width: 1; height: 20 }

            Label {
                objectName: "title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.title
                font.pixelSize: 24
                font.weight: Font.Medium
                color: Theme.onSurface
            }

            Item { width: 1; height: 8 }

            Label {
                objectName: "subtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.subtitle
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }

            Item { width: 1; height: 28 }

            Column {
                id: form
                width: parent.width
                spacing: 16
            }
        }
    }
}
