import QtQuick
import QtQuick.Controls
import Quorvel

// Base of every routed page: carries the route's name and arguments. A page never moves to
// another route itself; it signals what happened and the route stack decides where that leads.
Page {
    id: page

    property string routeName
    property var routeArguments: null

    // The user asked to go back (the app bar's arrow).
    signal backRequested()

    background: Rectangle { color: Theme.background }
}
