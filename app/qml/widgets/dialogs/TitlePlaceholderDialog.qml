import QtQuick
import QtQuick.Controls
import Velloway

// A dialog that is not built yet: its title and a "Close" button; it answers nothing.
ServiceDialog {
    id: dialog

    objectName: "titlePlaceholderDialog"
    width: Math.min(420, windowWidth - 48)

    footer: DialogButtonBox {
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(null)
        }
    }
}
