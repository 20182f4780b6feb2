import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Reset Account?": answers "Reset" or "Cancel"; a tap outside answers nothing.
ServiceDialog {
    id: dialog

    objectName: "resetAccountDialog"
    title: "Reset Account?"
    width: Math.min(440, windowWidth - 48)

    Label {
        width: dialog.availableWidth
        text: "This will log you out and clear cloud sync data. Your printer settings will be preserved."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish("Cancel")
        }
        TextButton {
            objectName: "resetButton"
            text: "Reset"
            Material.foreground: Theme.error
            onClicked: dialog.finish("Reset")
        }
    }
}
