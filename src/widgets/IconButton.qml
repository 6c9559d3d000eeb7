import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A round 40 x 40 button showing one Material icon; named for assistive technology.
ToolButton {
    id: control

    property string glyph
    property string accessibleName
    property color iconColor: Theme.onSurfaceVariant

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: glyph
    font.family: Theme.iconFontFamily
    font.pixelSize: 22
    Material.foreground: iconColor
    Accessible.name: accessibleName
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    ToolTip.visible: hovered && accessibleName !== ""
    ToolTip.delay: 600
    ToolTip.text: accessibleName

    background: Item {
        implicitWidth: 40
        implicitHeight: 40
        StateLayer { control: control; radius: width / 2 }
    }

    // On the button's round edge: an icon button often sits close to a bar's edge.
    FocusRing { shown: control.visualFocus; anchors.margins: 0; radius: width / 2 }
}
