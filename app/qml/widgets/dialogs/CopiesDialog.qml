import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Copies": a digits-only number, "1" at first. "Print" answers the number (an empty
// field answers nothing; 0 keeps the prompt open, and so does a number above what a print
// job takes, saying so); "Cancel" answers nothing.
ServiceDialog {
    id: dialog

    objectName: "copiesDialog"
    title: "Copies"
    width: Math.min(320, windowWidth - 48)

    // The field's rule lives in C++: empty answers nothing, zeros keep the prompt open.
    function submit() {
        const entry = CopiesInput.read(field.text)
        errorLine.text = entry.error
        if (!entry.keepOpen)
            dialog.finish(entry.answer)
    }

    Column {
        width: dialog.availableWidth
        spacing: 4

        TextField {
            id: field
            objectName: "copiesField"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            text: "1"
            focus: true
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 28
            inputMethodHints: Qt.ImhDigitsOnly
            // Anything but digits, typed or pasted, is dropped.
            onTextEdited: {
                errorLine.text = ""
                const digits = text.replace(/[^0-9]/g, "")
                if (digits !== text)
                    text = digits
            }
            Component.onCompleted: { forceActiveFocus(); selectAll() }
            onAccepted: dialog.submit()
        }
        Label {
            id: errorLine
            objectName: "copiesError"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.error
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "printButton"
            text: "Print"
            onClicked: dialog.submit()
        }
    }
}
