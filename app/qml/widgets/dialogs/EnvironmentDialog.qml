import QtQuick
import QtQuick.Controls
import Velloway

// "Select Environment": each cloud with its API address beneath; choosing one answers its
// address, "Close" answers nothing. A click outside does not close it.
ServiceDialog {
    id: dialog

    objectName: "environmentDialog"
    title: "Select Environment"
    closePolicy: Popup.CloseOnEscape

    Column {
        width: 384

        Repeater {
            model: dialog.dialogArguments.environments || []

            ItemDelegate {
                objectName: "environment_" + modelData.name
                width: 384
                contentItem: Column {
                    spacing: 2
                    Label {
                        text: modelData.name
                        font.pixelSize: 16
                    }
                    Label {
                        text: modelData.url
                        color: Theme.secondaryText
                        font.pixelSize: 13
                    }
                }
                onClicked: dialog.finish(modelData.url)
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(null)
        }
    }
}
