import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The bar above the sidebar and the pages: no title; on the right the cloud control (what
// the cloud allows now: login, logout, or why neither) and Help.
DiagonalGradient {
    id: appBar

    required property AppScope scope
    readonly property alias backend: backend

    // "Login": the shell pushes the login page.
    signal loginRequested()

    implicitHeight: 56

    AppBarBackend {
        id: backend
        scope: appBar.scope
    }

    component BarButton: Button {
        id: barButton
        property string iconName
        flat: true
        font.capitalization: Font.MixedCase
        Material.foreground: Theme.textOnPrimary
        contentItem: Row {
            spacing: 8
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: barButton.iconName
                size: 20
                color: Theme.textOnPrimary
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: barButton.text
                font: barButton.font
                color: Theme.textOnPrimary
            }
        }
    }

    RowLayout {
        id: actions
        objectName: "appBarActions"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Label {
            objectName: "cloudOffline"
            visible: backend.cloudControl === AppBarBackend.Offline
            text: "Can't reach Cloud"
            color: Theme.textOnPrimary
            Layout.rightMargin: 8
        }
        BusyIndicator {
            objectName: "cloudLoading"
            visible: backend.cloudControl === AppBarBackend.Loading
            running: visible
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.rightMargin: 8
            Material.accent: Theme.textOnPrimary
        }
        Label {
            objectName: "cloudError"
            visible: backend.cloudControl === AppBarBackend.Error
            text: "Error"
            color: Theme.textOnPrimary
            Layout.rightMargin: 8
        }
        BarButton {
            objectName: "loginButton"
            visible: backend.cloudControl === AppBarBackend.Login
            text: "Login"
            iconName: "login"
            onClicked: appBar.loginRequested()
        }
        BarButton {
            objectName: "logoutButton"
            visible: backend.cloudControl === AppBarBackend.Logout
            text: "Logout"
            iconName: "logout"
            onClicked: backend.logout()
        }
        IconButton {
            objectName: "helpButton"
            iconName: "help"
            tip: "Help"
            iconColor: Theme.textOnPrimary
            onClicked: backend.openHelp()
        }
    }
}
