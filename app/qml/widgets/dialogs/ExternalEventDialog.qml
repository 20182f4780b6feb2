import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Add External Event": a badge event from the badge dashboard's pairing code, or from a
// queue address and key typed by hand. Answers true once the event and its source exist.
ServiceDialog {
    id: dialog

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "externalEventDialog"
    width: Math.min(460, windowWidth - 48)
    padding: 20
    topPadding: 12

    ExternalEventBackend {
        id: backend
        scope: dialog.scope
        onFinished: dialog.finish(true)
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            MaterialIcon {
                name: "public"
                color: Theme.primary
            }
            Label {
                Layout.fillWidth: true
                text: "Add External Event"
                font.pixelSize: 20
                font.bold: true
            }
            IconButton {
                objectName: "closeButton"
                iconName: "close"
                onClicked: dialog.finish(null)
            }
        }

        // The pairing code.
        ColumnLayout {
            objectName: "pairCodeForm"
            Layout.fillWidth: true
            visible: !backend.manual
            spacing: 12
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Enter the pairing code from the badge dashboard"
                color: Theme.secondaryText
            }
            TextField {
                id: codeField
                objectName: "codeField"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.family: "monospace"
                font.pointSize: 28
                font.bold: true
                font.letterSpacing: 8
                placeholderText: "------"
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                focus: !backend.manual
                // At most six characters, counted once blanks and dashes are gone.
                onTextEdited: {
                    const kept = backend.pairCodeFieldText(text)
                    if (kept !== text)
                        text = kept
                }
                onAccepted: backend.submitPairCode(text)
            }
            Label {
                objectName: "pairErrorText"
                Layout.fillWidth: true
                visible: backend.errorText.length > 0
                wrapMode: Text.Wrap
                text: backend.errorText
                color: Theme.error
            }
            RowLayout {
                Layout.fillWidth: true
                TextButton {
                    objectName: "manualButton"
                    text: "Enter URL manually"
                    font.pixelSize: 12
                    enabled: !backend.busy
                    onClicked: backend.manual = true
                }
                Item { Layout.fillWidth: true }
                FilledButton {
                    objectName: "connectButton"
                    text: "Connect"
                    iconName: "link"
                    busy: backend.busy
                    enabled: !backend.busy
                    onClicked: backend.submitPairCode(codeField.text)
                }
            }
        }

        // The queue typed by hand.
        ColumnLayout {
            objectName: "manualForm"
            Layout.fillWidth: true
            visible: backend.manual
            spacing: 8
            Label {
                text: "Event Name"
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            TextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                placeholderText: "My External Event"
                onAccepted: urlField.forceActiveFocus()
            }
            Label {
                Layout.topMargin: 8
                text: "External Source"
                font.bold: true
            }
            Label {
                text: "Queue URL"
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            TextField {
                id: urlField
                objectName: "urlField"
                Layout.fillWidth: true
                placeholderText: backend.queueUrlHint
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onAccepted: keyField.forceActiveFocus()
            }
            Label {
                text: "API Key (optional)"
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            TextField {
                id: keyField
                objectName: "keyField"
                Layout.fillWidth: true
                rightPadding: 44
                placeholderText: "bq_..."
                echoMode: backend.keyVisible ? TextInput.Normal : TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                onAccepted: backend.submitManual(nameField.text, urlField.text, text)
                IconButton {
                    objectName: "keyVisibilityButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: backend.keyVisible ? "visibility_off" : "visibility"
                    iconSize: 20
                    onClicked: backend.toggleKeyVisible()
                }
            }
            Label {
                objectName: "manualErrorText"
                Layout.fillWidth: true
                visible: backend.errorText.length > 0
                wrapMode: Text.Wrap
                text: backend.errorText
                color: Theme.error
            }
            RowLayout {
                Layout.fillWidth: true
                TextButton {
                    objectName: "pairCodeButton"
                    text: "Use pairing code"
                    font.pixelSize: 12
                    enabled: !backend.busy
                    onClicked: backend.manual = false
                }
                Item { Layout.fillWidth: true }
                FilledButton {
                    objectName: "createButton"
                    text: "Create Event"
                    iconName: "add"
                    busy: backend.busy
                    enabled: !backend.busy
                    onClicked: backend.submitManual(nameField.text, urlField.text, keyField.text)
                }
            }
        }
    }
}
