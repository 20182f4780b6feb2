import QtQuick
import QtQuick.Controls
import Velloway

// The entry of a dialog that is not built yet: its title and "Close"; it answers nothing.
ServiceDialog {
    id: dialog

    objectName: "placeholderDialog"
    width: Math.min(420, windowWidth - 48)

    footer: DialogButtonBox {
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(null)
        }
    }
}
