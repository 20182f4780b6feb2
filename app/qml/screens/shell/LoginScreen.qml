import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The cloud login, pushed above the shell by the app bar's "Login". The fields are checked
// only when "Login" is pressed; Enter moves on to the next field. A double-tap in the
// bottom-left corner opens the environment switch.
Rectangle {
    id: page

    required property AppScope scope
    property bool passwordShown: false

    objectName: "LoginScreen"
    color: Theme.pageBackground

    // Closes the page while it is the one shown.
    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    LoginBackend {
        id: backend
        scope: page.scope
        onLoggedIn: page.close()
    }

    DiagonalGradient {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.min(320, page.height * 0.6)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 32)
        boundsBehavior: Flickable.StopAtBounds

        Card {
            id: card
            objectName: "loginCard"
            width: Math.min(512, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: Math.max(16, (scroller.height - height) / 2)
            padding: 64

            ColumnLayout {
                width: card.availableWidth
                spacing: 32

                Label {
                    Layout.fillWidth: true
                    text: "Login to Quillon"
                    font.pixelSize: 45
                    wrapMode: Text.Wrap
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: note.implicitHeight + 24
                    radius: 4
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.4)

                    RowLayout {
                        id: note
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        MaterialIcon {
                            Layout.alignment: Qt.AlignTop
                            name: "info"
                            size: 20
                            color: Theme.primary
                        }
                        Label {
                            objectName: "loginNote"
                            Layout.fillWidth: true
                            text: "Login is optional. You only need to sign in if you want to use Cloud Printing or pull AI-processed images from the cloud."
                            wrapMode: Text.Wrap
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        text: "Email"
                        color: Theme.secondaryText
                    }
                    TextField {
                        id: emailField
                        objectName: "emailField"
                        Layout.fillWidth: true
                        focus: true
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        onAccepted: passwordField.forceActiveFocus()
                    }
                    Label {
                        objectName: "emailError"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: backend.emailError
                        color: Theme.error
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        text: "Password"
                        color: Theme.secondaryText
                    }
                    TextField {
                        id: passwordField
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        echoMode: page.passwordShown ? TextInput.Normal : TextInput.Password
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        rightPadding: eye.width + 4
                        onAccepted: submitButton.forceActiveFocus()

                        IconButton {
                            id: eye
                            objectName: "passwordVisibility"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: page.passwordShown ? "visibility_off" : "visibility"
                            iconColor: Theme.mutedIcon
                            focusPolicy: Qt.NoFocus
                            onClicked: page.passwordShown = !page.passwordShown
                        }
                    }
                    Label {
                        objectName: "passwordError"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: backend.passwordError
                        color: Theme.error
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }

                Button {
                    id: submitButton
                    objectName: "submitLogin"
                    Layout.fillWidth: true
                    text: "Login"
                    highlighted: true
                    font.capitalization: Font.MixedCase
                    onClicked: backend.submit(emailField.text, passwordField.text)
                }
            }
        }
    }

    // Above the scrolling card, so that it takes its own clicks.
    IconButton {
        objectName: "loginBackButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 8
        iconName: "arrow_back"
        iconColor: Theme.textOnPrimary
        onClicked: page.close()
    }

    // The hidden environment switch.
    MouseArea {
        objectName: "environmentSwitch"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: 25
        height: 25
        onDoubleClicked: backend.chooseEnvironment()
    }

    StackView.onActivated: emailField.forceActiveFocus()
}
