import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// An outlined one-line text field with a leading icon, an optional trailing control and an
// error text directly under it. The inner TextField is reachable as `input` and by the object
// name "<this field's objectName>Input".
FocusScope {
    id: root

    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias input: input
    property string leadingIcon
    property string errorText
    property string accessibleName: placeholderText
    property Component trailing: null

    readonly property bool hasError: errorText !== ""

    signal accepted()

    implicitWidth: 320
    implicitHeight: frame.height + (hasError ? errorLabel.implicitHeight + 4 : 0)

    Rectangle {
        id: frame
        width: parent.width
        height: 56
        radius: 8
        color: "transparent"
        border.width: input.activeFocus ? 2 : 1
        border.color: root.hasError ? Theme.error
                    : input.activeFocus ? Theme.brand
                    : input.hovered ? Theme.onSurface : Theme.outline

        MaterialIcon {
            id: leading
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: root.leadingIcon
            color: root.hasError ? Theme.error : input.activeFocus ? Theme.brand : Theme.onSurfaceVariant
        }

        TextField {
            id: input
            objectName: root.objectName !== "" ? root.objectName + "Input" : ""
            focus: true
            anchors.left: leading.right
            anchors.leftMargin: 12
            anchors.right: trailingLoader.left
            anchors.rightMargin: trailingLoader.item ? 4 : 12
            anchors.verticalCenter: parent.verticalCenter
            topPadding: 0
            bottomPadding: 0
            leftPadding: 0
            rightPadding: 0
            height: parent.height - 4
            background: null
            font.pixelSize: 16
            color: Theme.onSurface
            placeholderTextColor: Theme.onSurfaceVariant
            selectByMouse: true
            selectionColor: Theme.primaryContainer
            selectedTextColor: Theme.onPrimaryContainer
            Material.accent: Theme.brand
            Accessible.name: root.accessibleName
            // Qt withholds the name of a field that masks its text, so there the purpose goes
            // into the description, where Qt's own TextField puts its placeholder.
            Accessible.description: input.echoMode === TextInput.Normal ? root.errorText
                                    : root.hasError ? root.accessibleName + ": " + root.errorText
                                    : root.accessibleName
            onAccepted: root.accepted()
        }

        Loader {
            id: trailingLoader
            anchors.right: parent.right
            anchors.rightMargin: item ? 4 : 0
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.trailing
            width: item ? item.implicitWidth : 0
        }
    }

    Label {
        id: errorLabel
        objectName: root.objectName !== "" ? root.objectName + "Error" : ""
        anchors.top: frame.bottom
        anchors.topMargin: 4
        x: 16
        width: parent.width - 32
        visible: root.hasError
        text: root.errorText
        color: Theme.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
