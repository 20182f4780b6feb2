import QtQuick
import QtQuick.Controls
import Velloway

// "Login Error" with the message the login gave. A click outside does not close it.
ServiceDialog {
    id: dialog

    objectName: "loginErrorDialog"
    title: "Login Error"
    width: Math.min(420, windowWidth - 48)
    closePolicy: Popup.CloseOnEscape

    Label {
        objectName: "loginErrorMessage"
        width: dialog.availableWidth
        text: dialog.dialogArguments.message || ""
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish("Close")
        }
    }
}
