import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Send Collection": the cloud sends a link to the collection to these e-mail addresses
// and phone numbers, each field a comma-separated list.
ServiceDialog {
    id: dialog

    required property AppScope scope

    objectName: "collectionShareDialog"
    title: "Send Collection"
    width: Math.min(400 + leftPadding + rightPadding, windowWidth - 48)

    CollectionShareBackend {
        id: backend
        scope: dialog.scope
        event: dialog.dialogArguments.event || ({})
        collection: dialog.dialogArguments.collection || ({})
        onCloseRequested: dialog.finish(null)
    }

    component RecipientField: ColumnLayout {
        id: recipient
        property alias text: field.text
        property alias placeholder: field.placeholderText
        property alias hints: field.inputMethodHints
        property string label
        property string iconName
        readonly property alias field: field
        Layout.fillWidth: true
        spacing: 2
        Label {
            text: recipient.label
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        TextField {
            id: field
            Layout.fillWidth: true
            leftPadding: 36
            enabled: !backend.sending
            MaterialIcon {
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                name: recipient.iconName
                size: 20
                color: Theme.mutedIcon
            }
        }
        Label {
            text: "Comma-separated"
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Recipients will receive a link to view this collection."
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        RecipientField {
            id: emails
            objectName: "emailsField"
            label: "Email addresses"
            iconName: "mail"
            placeholder: "guest@example.com, friend@example.com"
            hints: Qt.ImhEmailCharactersOnly
            text: backend.initialEmail
        }
        RecipientField {
            id: phones
            objectName: "phonesField"
            label: "Phone numbers"
            iconName: "phone"
            placeholder: "+15551234567, +447700900123"
            hints: Qt.ImhDialableCharactersOnly
            text: backend.initialPhone
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            enabled: !backend.sending
            onClicked: dialog.finish(null)
        }
        FilledButton {
            objectName: "sendButton"
            text: backend.sending ? "Sending..." : "Send"
            iconName: "send"
            busy: backend.sending
            enabled: !backend.sending
            onClicked: backend.send(emails.text, phones.text)
        }
    }
}
