import QtQuick
import QtQuick.Controls
import Quorvel

// The navigation stack with its table of named routes. Screens move by name: replace the
// current route, push one on top, or pop back. Every page gets its route's name and arguments.
StackView {
    id: stack

    property string initialRoute: "/splash"
    readonly property string currentRoute: currentItem ? currentItem.routeName : ""

    // Route name -> screen view.
    readonly property var routeTable: ({
        "/splash": Qt.resolvedUrl("../screens/SplashScreenView.qml"),
        "/": Qt.resolvedUrl("../screens/CheckUrlScreenView.qml"),
        "/signin": Qt.resolvedUrl("../screens/SignInScreenView.qml"),
        "/projects": Qt.resolvedUrl("../screens/ProjectsScreenView.qml"),
        "/tasks": Qt.resolvedUrl("../screens/TasksScreenView.qml"),
        "/task-detail": Qt.resolvedUrl("../screens/TaskDetailScreenView.qml"),
        "/settings": Qt.resolvedUrl("../screens/SettingsScreenView.qml")
    })

    function hasRoute(name) {
        return Object.prototype.hasOwnProperty.call(routeTable, name)
    }

    function pageFor(name) {
        const view = routeTable[name]
        return view
    }

    function pageProperties(name, args) {
        return { "routeName": name, "routeArguments": args === undefined ? null : args }
    }

    function replaceRoute(name, args) {
        if (!hasRoute(name)) {
            AppLog.line("Unknown route: " + name)
            return false
        }
        if (depth === 0)
            push(pageFor(name), pageProperties(name, args))
        else
            replace(pageFor(name), pageProperties(name, args))
        return true
    }

    function pushRoute(name, args) {
        if (!hasRoute(name)) {
            AppLog.line("Unknown route: " + name)
            return false
        }
        push(pageFor(name), pageProperties(name, args))
        return true
    }

    // Opens the route with nothing left under it (after sign-out, back cannot return).
    function resetToRoute(name, args) {
        if (!hasRoute(name)) {
            AppLog.line("Unknown route: " + name)
            return false
        }
        clear(StackView.Immediate)
        push(pageFor(name), pageProperties(name, args), StackView.Immediate)
        return true
    }

    // Going back from the only page does nothing: there is nothing underneath it.
    function popRoute() {
        if (depth <= 1)
            return false
        pop()
        return true
    }

    Component.onCompleted: pushRoute(initialRoute)
}
