import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// The application root: one window whose content is the route stack. Shown by the start-up
// code once the window has its title and icon.
ApplicationWindow {
    id: window
    objectName: "quorvelApp"
    width: 1024
    height: 720
    minimumWidth: 360
    minimumHeight: 360
    visible: false
    color: Theme.background
    font.family: Theme.fontFamily

    Material.theme: Material.Light
    Material.primary: Theme.brand
    Material.accent: Theme.brand
    Material.foreground: Theme.onSurface
    Material.background: Theme.surfaceContainerLowest

    readonly property alias routes: routeStack

    // Everything the user sees sits in the activity detector, so input anywhere in the window
    // (dialogs included) is observed.
    ActivityDetector {
        id: shell
        objectName: "shell"
        anchors.fill: parent

        RouteStack {
            id: routeStack
            objectName: "routeStack"
            anchors.fill: parent
            initialRoute: "/splash"
        }
    }

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: routeStack.popRoute()
    }

    // A text field keeps "?" for typing; F1 works everywhere.
    Shortcut {
        // "?" comes with Shift on most layouts.
        sequences: ["F1", "?", "Shift+?"]
        onActivated: shortcutHelp.open()
    }

    ShortcutHelp {
        id: shortcutHelp
        objectName: "shortcutHelp"
    }
}
