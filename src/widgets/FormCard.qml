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
    // A short window (a small or half-screen one) leaves out the logo and tightens the spacing, so
    // the form's button stays in view above the footer, failure texts included.
    readonly property bool compact: height < 600
    readonly property bool tiny: height < 420 // the smallest windows: the title alone heads the form

    contentWidth: width
    contentHeight: Math.max(height, card.height + (compact ? 24 : 48))
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    readonly property KeepFocusInView keepFocusInView: KeepFocusInView { flickable: root }

    Rectangle {
        id: card
        objectName: "formCard"
        width: Math.min(360, root.width - 32)
        height: Math.ceil(column.implicitHeight) + column.y * 2
        x: Math.round((root.contentWidth - width) / 2)
        y: Math.round((root.contentHeight - height) / 2)
        radius: 20
        color: Theme.surfaceContainerLowest

        Shadow { elevation: 2 }

        Column {
            id: column
            x: 28
            y: root.compact ? 20 : 32
            width: card.width - 56
            spacing: 0

            Image {
                objectName: "logo"
                visible: !root.compact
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

            Item { width: 1; height: root.compact ? 0 : 20 }

            Label {
                objectName: "title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.title
                font.pixelSize: 24
                font.weight: Font.Medium
                color: Theme.onSurface
            }

            Item { width: 1; height: root.compact ? 4 : 8 }

            Label {
                objectName: "subtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.subtitle
                visible: !root.tiny
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }

            Item { width: 1; height: root.tiny ? 8 : root.compact ? 16 : 28 }

            Column {
                id: form
                width: parent.width
                spacing: root.tiny ? 8 : 16
            }
        }
    }
}
