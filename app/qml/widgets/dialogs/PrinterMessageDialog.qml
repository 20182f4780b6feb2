import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A message of the printer screens: a title, a text and its buttons (the last one is the
// action); answers the text of the button pressed, or nothing when closed another way.
// With "destructive" the action is a filled button in the error colour.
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
            id: buttons
            model: dialog.dialogArguments.buttons || ["Close"]
            Button {
                required property string modelData
                required property int index
                readonly property bool filledError: dialog.dialogArguments.destructive === true
                                                    && index === buttons.count - 1
                objectName: "messageButton_" + modelData
                text: modelData
                flat: !filledError
                highlighted: filledError
                font.capitalization: Font.MixedCase
                Material.accent: Theme.error
                Material.foreground: filledError ? Theme.textOnError : Theme.primary
                onClicked: dialog.finish(modelData)
            }
        }
    }
}
