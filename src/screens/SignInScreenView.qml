import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Route "/signin": user name and password for the stored server.
ScreenPage {
    id: page
    objectName: "signInScreen"

    readonly property alias screen: screen

    SignInScreen {
        id: screen
    }

    FormCard {
        anchors.fill: parent
        title: qsTr("Sign in")
        subtitle: qsTr("Welcome back! Please login with your credentials.")

        IconTextField {
            id: usernameField
            objectName: "usernameField"
            width: parent.width
            leadingIcon: "\ue7fd"
            placeholderText: qsTr("Username")
            errorText: screen.usernameError
            input.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onTextChanged: screen.username = text
            onAccepted: passwordField.input.forceActiveFocus()
        }

        IconTextField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            leadingIcon: "\ue897"
            placeholderText: qsTr("Password")
            errorText: screen.passwordError
            echoMode: screen.passwordHidden ? TextInput.Password : TextInput.Normal
            input.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
            input.passwordCharacter: "\u2022"
            onTextChanged: screen.password = text
            onAccepted: screen.passwordSubmitted()
            trailing: Component {
                ToolButton {
                    id: eye
                    objectName: "passwordVisibilityButton"
                    implicitWidth: 48
                    implicitHeight: 48
                    focusPolicy: Qt.TabFocus
                    text: screen.passwordHidden ? "\ue8f4" : "\ue8f5"
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 24
                    Material.foreground: Theme.onSurfaceVariant
                    Accessible.name: screen.passwordHidden ? qsTr("Show password") : qsTr("Hide password")
                    Accessible.onPressAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: screen.togglePasswordHidden()
                    background: Item {
                        implicitWidth: 48
                        implicitHeight: 48
                        StateLayer { control: eye; anchors.margins: 4; radius: width / 2 }
                    }
                    FocusRing { shown: eye.visualFocus; anchors.margins: 2; radius: width / 2 }
                }
            }
        }

        ErrorBox {
            objectName: "errorBox"
            width: parent.width
            visible: screen.errorMessage !== ""
            message: screen.errorMessage
        }

        BusyButton {
            objectName: "signInButton"
            width: parent.width
            text: qsTr("Sign in")
            busy: screen.isLoading
            onClicked: screen.signIn()
        }
    }

    footer: VersionFooter {
        ToolButton {
            id: changeUrl
            objectName: "changeUrlLink"
            flat: true
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            Accessible.name: qsTr("Change URL")
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: screen.changeUrl()
            background: Item {
                implicitHeight: 40
                StateLayer { control: changeUrl; anchors.topMargin: 4; anchors.bottomMargin: 4; radius: height / 2 }
            }
            FocusRing { shown: changeUrl.visualFocus; radius: height / 2 }
            contentItem: Row {
                spacing: 6
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "\ue157"
                    size: 18
                    color: Theme.brand
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Change URL")
                    color: Theme.brand
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
        }
    }

    // The login of the last sign-in comes back filled in; the password is never kept.
    Component.onCompleted: {
        usernameField.text = screen.username
        if (screen.username === "")
            usernameField.input.forceActiveFocus()
        else
            passwordField.input.forceActiveFocus()
    }
}
