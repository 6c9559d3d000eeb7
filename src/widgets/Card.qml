import QtQuick
import Quorvel

// A white rounded card with an outline, holding its children.
Rectangle {
    radius: 16
    color: Theme.surfaceContainerLowest
    border.width: 1
    border.color: Theme.outlineVariant
}
