import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Clear Application Data?": "Yes" answers and leaves the dialog on screen while the reset
// runs (a failed logout lets the operator press it again); "No" or a tap outside closes it,
// also while the logout runs. Meanwhile a progress circle stands in place of "Yes".
ServiceDialog {
    id: dialog

    objectName: "clearAppDataDialog"
    title: "Clear Application Data?"
    width: Math.min(440, windowWidth - 48)

    Label {
        width: dialog.availableWidth
        text: "The application will close and all data will be deleted and CANNOT be recovered."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "noButton"
            text: "No"
            onClicked: dialog.finish(null)
        }
        TextButton {
            id: yesButton
            objectName: "yesButton"
            text: "Yes"
            Material.foreground: Theme.error
            enabled: !dialog.busy
            // Its place and size stay; the circle shows over it.
            contentItem: Item {
                implicitWidth: yesText.implicitWidth
                implicitHeight: yesText.implicitHeight
                Label {
                    id: yesText
                    anchors.centerIn: parent
                    visible: !dialog.busy
                    text: "Yes"
                    font: yesButton.font
                    color: Theme.error
                }
                BusyIndicator {
                    objectName: "resetWorking"
                    anchors.centerIn: parent
                    visible: dialog.busy
                    running: visible
                    width: 28
                    height: 28
                    Material.accent: Theme.error
                }
            }
            onClicked: dialog.service.answer(dialog.requestId, "Yes")
        }
    }
}
