import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Delete?": answers "Delete" or "Cancel"; closing it any other way answers nothing.
ServiceDialog {
    id: dialog

    objectName: "confirmDeleteDialog"
    title: "Delete?"
    width: Math.min(420, windowWidth - 48)

    Label {
        width: dialog.availableWidth
        text: "Are you sure you want to delete? This action cannot be undone."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish("Cancel")
        }
        TextButton {
            objectName: "deleteButton"
            text: "Delete"
            Material.foreground: Theme.error
            onClicked: dialog.finish("Delete")
        }
    }
}
