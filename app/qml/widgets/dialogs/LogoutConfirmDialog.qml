import QtQuick
import QtQuick.Controls
import Velloway

// "Logout?": answers "Logout" or "Cancel". A click outside does not close it.
ServiceDialog {
    id: dialog

    objectName: "logoutConfirmDialog"
    title: "Logout?"
    width: Math.min(420, windowWidth - 48)
    closePolicy: Popup.CloseOnEscape

    Label {
        width: dialog.availableWidth
        text: "This will immediately disable all cloud based functionality. You can log back in at any time."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish("Cancel")
        }
        TextButton {
            objectName: "confirmLogout"
            text: "Logout"
            onClicked: dialog.finish("Logout")
        }
    }
}
