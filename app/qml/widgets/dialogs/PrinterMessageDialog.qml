import QtQuick
import QtQuick.Controls
import Velloway

// A message of the printer screens: a title, a text and its buttons (the last one is the
// action); answers the text of the button pressed, or nothing when closed another way.
ServiceDialog {
    id: dialog

    objectName: "printerMessageDialog"
    title: dialog.dialogArguments.title || ""
    width: Math.min(460, windowWidth - 48)

    Label {
        objectName: "printerMessageText"
        width: dialog.availableWidth
        text: dialog.dialogArguments.text || ""
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Repeater {
            model: dialog.dialogArguments.buttons || ["Close"]
            TextButton {
                required property string modelData
                objectName: "messageButton_" + modelData
                text: modelData
                onClicked: dialog.finish(modelData)
            }
        }
    }
}
