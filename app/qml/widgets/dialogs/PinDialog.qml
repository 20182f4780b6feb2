import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The web server PIN: "Set PIN" or "Change PIN", the field starting with the PIN in force.
// The field says what is wrong while typing; "Save" answers the PIN ("" removes it) only
// when the rules let it through, else the dialog stays open. "Cancel" or a click outside
// answers nothing. The PIN is never written anywhere but to the answer.
ServiceDialog {
    id: dialog

    objectName: "pinDialog"
    title: dialog.dialogArguments.hasPin ? "Change PIN" : "Set PIN"
    width: Math.min(420, windowWidth - 48)

    function save() {
        const answer = PinRules.saveAnswer(field.text)
        if (typeof answer === "string")
            dialog.finish(answer)
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: "Enter a 4-6 digit PIN to protect the web server.\nUsers will need this PIN to access the web interface."
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            MaterialIcon {
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 10
                name: "pin"
                color: Theme.mutedIcon
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    text: "PIN"
                    font.pixelSize: 12
                    color: field.activeFocus ? Theme.primary : Theme.secondaryText
                }
                TextField {
                    id: field
                    objectName: "pinField"
                    Layout.fillWidth: true
                    placeholderText: "4-6 digits"
                    text: dialog.dialogArguments.pin || ""
                    maximumLength: PinRules.maxLength
                    echoMode: TextInput.Password
                    passwordCharacter: "\u2022"
                    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    Component.onCompleted: forceActiveFocus()
                    onAccepted: dialog.save()
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "pinError"
                Layout.fillWidth: true
                text: PinRules.error(field.text)
                color: Theme.error
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "pinCounter"
                text: field.length + "/" + PinRules.maxLength
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "saveButton"
            text: "Save"
            onClicked: dialog.save()
        }
    }
}
