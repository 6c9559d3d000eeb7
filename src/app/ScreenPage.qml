import QtQuick
import QtQuick.Controls
import Quorvel

// Base of every routed page: carries the route's name and arguments, and moves to other
// routes through the stack that shows it.
Page {
    id: page

    property string routeName
    property var routeArguments: null

    background: Rectangle { color: Theme.background }

    function replaceRoute(name, args) { return page.StackView.view ? page.StackView.view.replaceRoute(name, args) : false }
    function pushRoute(name, args) { return page.StackView.view ? page.StackView.view.pushRoute(name, args) : false }
    function resetToRoute(name, args) { return page.StackView.view ? page.StackView.view.resetToRoute(name, args) : false }
    function popRoute() { return page.StackView.view ? page.StackView.view.popRoute() : false }
}
