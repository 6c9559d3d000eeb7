import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvel

// Route "/splash": the logo while the start-up check decides where the user begins.
ScreenPage {
    id: page
    objectName: "splashScreen"

    background: Rectangle { color: "white" }

    readonly property alias screen: screen

    SplashScreen {
        id: screen
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Image {
            objectName: "logo"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/images/quorvel_logo.png"
            width: 250
            height: 100
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            Accessible.role: Accessible.Graphic
            Accessible.name: "Quorvel"
        }

        Item { width: 1; height: 48 }

        Spinner {
            objectName: "progress"
            anchors.horizontalCenter: parent.horizontalCenter
            Material.accent: Theme.brand
        }

        Item { width: 1; height: 24 }

        Label {
            objectName: "loadingText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Loading...")
            color: Theme.grey600
            font.pixelSize: 16
        }
    }

    // Once the stack has finished placing this page: the check may replace it at once.
    Component.onCompleted: Qt.callLater(screen.checkSession)
}
