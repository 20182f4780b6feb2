import QtQuick
import QtQuick.Controls
import Velloway

// "Change Exit PIN": a masked numeric field starting empty. "Save" answers the trimmed
// text only when it is one or more digits, otherwise it stays open; "Cancel" or a tap
// outside answers nothing.
ServiceDialog {
    id: dialog

    objectName: "kioskPinChangeDialog"
    title: "Change Exit PIN"
    width: Math.min(360, windowWidth - 48)

    function save() {
        if (KioskRules.isPin(field.text))
            dialog.finish(field.text)
    }

    Column {
        width: parent.width
        spacing: 4
        Label {
            text: "PIN"
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        TextField {
            id: field
            objectName: "pinField"
            width: parent.width
            placeholderText: "Enter numeric PIN"
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            focus: true
            onAccepted: dialog.save()
            Component.onCompleted: forceActiveFocus()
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
