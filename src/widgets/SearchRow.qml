import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// A rounded search field with a search icon, and a square refresh button beside it.
Row {
    id: row

    property alias text: field.text
    readonly property alias field: field
    signal refreshClicked()

    spacing: 12
    height: 48

    Rectangle {
        width: row.width - refresh.width - row.spacing
        height: 48
        radius: 24
        color: Theme.surfaceContainerLowest
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.brand : Theme.outlineVariant

        MaterialIcon {
            id: searchIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            icon: "\ue8b6"
            size: 22
            color: field.activeFocus ? Theme.brand : Theme.onSurfaceVariant
        }

        TextField {
            id: field
            objectName: "searchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            height: 44
            topPadding: 0
            bottomPadding: 0
            leftPadding: 0
            rightPadding: 0
            background: null
            font.pixelSize: 15
            placeholderText: qsTr("Type your search keyword here...")
            placeholderTextColor: Theme.onSurfaceVariant
            color: Theme.onSurface
            selectByMouse: true
            Material.accent: Theme.brand
            Accessible.name: qsTr("Search")
        }
    }

    RoundButton {
        id: refresh
        objectName: "refreshButton"
        width: 48
        height: 48
        radius: 12
        padding: 0
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        text: "\ue5d5"
        font.family: Theme.iconFontFamily
        font.pixelSize: 24
        Material.foreground: Theme.onBrand
        background: FilledButtonBackground {
            control: refresh
            radius: 12
        }
        Accessible.name: qsTr("Refresh")
        Accessible.onPressAction: clicked()
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: qsTr("Refresh")
        onClicked: row.refreshClicked()
    }
}
