import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Remove PIN?": answers true for "Remove"; "Cancel" or a click outside answers nothing.
ServiceDialog {
    id: dialog

    objectName: "removePinDialog"
    title: "Remove PIN?"
    width: Math.min(420, windowWidth - 48)

    Label {
        width: dialog.availableWidth
        text: "Without a PIN, anyone on the same network can access the web server."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(false)
        }
        TextButton {
            objectName: "removeButton"
            text: "Remove"
            Material.foreground: Theme.error
            onClicked: dialog.finish(true)
        }
    }
}
