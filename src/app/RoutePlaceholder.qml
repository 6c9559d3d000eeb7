import QtQuick
import QtQuick.Controls
import Quorvel

// Stands in for a screen that is not built yet: shows the route's name.
ScreenPage {
    id: page
    objectName: "routePlaceholder"

    Label {
        anchors.centerIn: parent
        text: page.routeName
        font.pixelSize: 22
        color: Theme.onSurfaceVariant
    }
}
