import QtQuick
import QtQuick.Controls
import Velloway

// Shown while the cloud is asked again for the event's recent photos.
ServiceDialog {
    id: dialog

    objectName: "refreshingDialog"
    title: "Refreshing"
    width: Math.min(420, windowWidth - 48)

    Label {
        width: dialog.availableWidth
        text: "Please allow us a moment to grab new photos, if there is any..."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "continueButton"
            text: "Continue"
            onClicked: dialog.finish(true)
        }
    }
}
