import QtQuick
import QtQuick.Controls
import Quorvel

// Route "/": the user types the tracking server's address and checks it.
ScreenPage {
    id: page
    objectName: "checkUrlScreen"

    readonly property alias screen: screen

    CheckUrlScreen {
        id: screen
    }

    FormCard {
        anchors.fill: parent
        title: qsTr("Client URL")
        subtitle: qsTr("Enter your Quorvel server URL to connect.")

        IconTextField {
            id: urlField
            objectName: "urlField"
            width: parent.width
            focus: true
            leadingIcon: "\ue157"
            placeholderText: qsTr("tracker.example.com")
            accessibleName: qsTr("Server URL")
            errorText: screen.errorMessage
            input.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onTextChanged: screen.url = text
            // Enter checks even while a check runs; only the button waits.
            onAccepted: screen.checkUrl()
        }

        BusyButton {
            objectName: "checkUrlButton"
            width: parent.width
            text: qsTr("Check URL")
            busy: screen.isLoading
            onClicked: screen.checkUrl()
        }
    }

    footer: VersionFooter {}

    Component.onCompleted: urlField.input.forceActiveFocus()
}
