import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// "Add Custom Override": the original size to match and the size to match it as. "Add"
// answers the pair once all four fields hold digits (it does nothing before); "Cancel" or
// a click outside answers nothing.
ServiceDialog {
    id: dialog

    objectName: "customOverrideDialog"
    title: "Add Custom Override"
    width: 350 + leftPadding + rightPadding

    component DigitsField: TextField {
        Layout.fillWidth: true
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
    }

    ColumnLayout {
        width: dialog.availableWidth
        Label { text: "Original size (to match):" }
        RowLayout {
            DigitsField { id: photoWidth; objectName: "photoWidth"; placeholderText: "Width" }
            Label { text: "x" }
            DigitsField { id: photoHeight; objectName: "photoHeight"; placeholderText: "Height" }
        }
        Label { text: "Spoof to (for print matching):" }
        RowLayout {
            DigitsField { id: targetWidth; objectName: "targetWidth"; placeholderText: "Width" }
            Label { text: "x" }
            DigitsField { id: targetHeight; objectName: "targetHeight"; placeholderText: "Height" }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "addButton"
            text: "Add"
            onClicked: {
                const pair = SizeOverrideRules.customOverride(photoWidth.text, photoHeight.text,
                                                              targetWidth.text, targetHeight.text)
                if (pair.length === 2)
                    dialog.finish(pair)
            }
        }
    }
}
