import QtQuick
import QtQuick.Controls
import Quorvel

// The navigation stack with its table of named routes. Screens only say what happened
// (signedIn, serverChecked, ...); the table below decides where that leads, so the way
// through the program reads in one place. Every page gets its route's name and arguments.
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

    // Route name -> { event: [how, route] }. An event is a signal of the page's screen object
    // or of the page itself (buttons of the view); "how" is replace, push, reset or pop.
    // Arguments of the event become the next route's arguments.
    readonly property var eventTable: ({
        "/splash": {
            "serverNeeded": ["replace", "/"],
            "signInNeeded": ["replace", "/signin"],
            "sessionValid": ["replace", "/projects"]
        },
        "/": {
            "serverChecked": ["replace", "/signin"]
        },
        "/signin": {
            "signedIn": ["replace", "/projects"],
            "changeUrlRequested": ["replace", "/"]
        },
        "/projects": {
            "openTasks": ["push", "/tasks"],
            "taskDetailRequested": ["push", "/task-detail"],
            "settingsRequested": ["push", "/settings"],
            "authenticationExpired": ["replace", "/signin"],
            "signedOut": ["reset", "/signin"]
        },
        "/tasks": {
            "openTaskDetail": ["push", "/task-detail"],
            "taskDetailRequested": ["push", "/task-detail"],
            "settingsRequested": ["push", "/settings"],
            "authenticationExpired": ["replace", "/signin"],
            "backRequested": ["pop"]
        },
        "/task-detail": {
            "backRequested": ["pop"]
        },
        "/settings": {
            "taskDetailRequested": ["push", "/task-detail"],
            "backRequested": ["pop"]
        }
    })

    function hasRoute(name) {
        return Object.prototype.hasOwnProperty.call(routeTable, name)
    }

    function pageProperties(name, args) {
        return { "routeName": name, "routeArguments": args === undefined ? null : args }
    }

    // The signal named `event` on the page's screen object, else on the page; null when neither
    // has it.
    function eventSignal(page, event) {
        const screen = page.screen
        if (screen && screen[event] && typeof screen[event].connect === "function")
            return screen[event]
        if (page[event] && typeof page[event].connect === "function")
            return page[event]
        return null
    }

    function follow(how, route, args) {
        switch (how) {
        case "replace": return replaceRoute(route, args)
        case "push": return pushRoute(route, args)
        case "reset": return resetToRoute(route, args)
        default: return popRoute()
        }
    }

    // Connects the events of a newly shown page to the moves the table gives them.
    function connectEvents(page, name) {
        const events = eventTable[name] || {}
        for (const event in events) {
            const signal = eventSignal(page, event)
            if (!signal) {
                AppLog.line("Unknown screen event: " + name + " " + event)
                continue
            }
            const how = events[event][0]
            const route = events[event][1]
            // A page on its way out (replaced, its transition still running) may still finish
            // work it started; only the page on top moves the stack.
            signal.connect(args => {
                if (stack.currentItem === page)
                    stack.follow(how, route, args)
            })
        }
        return page
    }

    function replaceRoute(name, args) {
        if (!hasRoute(name)) {
            AppLog.line("Unknown route: " + name)
            return false
        }
        const page = depth === 0
            ? push(routeTable[name], pageProperties(name, args))
            : replace(routeTable[name], pageProperties(name, args))
        connectEvents(page, name)
        return true
    }

    function pushRoute(name, args) {
        if (!hasRoute(name)) {
            AppLog.line("Unknown route: " + name)
            return false
        }
        connectEvents(push(routeTable[name], pageProperties(name, args)), name)
        return true
    }

    // Opens the route with nothing left under it (after sign-out, back cannot return).
    function resetToRoute(name, args) {
        if (!hasRoute(name)) {
            AppLog.line("Unknown route: " + name)
            return false
        }
        clear(StackView.Immediate)
        connectEvents(push(routeTable[name], pageProperties(name, args), StackView.Immediate), name)
        return true
    }

    // Going back from the only page does nothing: there is nothing underneath it.
    // Escape goes back, like Alt+Left; it reaches here when the focused control does not use it
    // (dialogs sit in the overlay and take their own Escape).
    focus: true
    Keys.onEscapePressed: event => { event.accepted = popRoute() }

    function popRoute() {
        if (depth <= 1)
            return false
        pop()
        return true
    }

    Component.onCompleted: pushRoute(initialRoute)
}
