import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Include QR code?" before a manual print: "No" or "Yes"; a click outside does not close it.
ServiceDialog {
    id: dialog

    objectName: "includeQrDialog"
    title: "Include QR code?"
    width: Math.min(420, windowWidth - 48)
    closePolicy: Popup.NoAutoClose

    Label {
        width: dialog.availableWidth
        text: "Add a QR code to this print so guests can scan it to access the digital version."
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "noButton"
            text: "No"
            onClicked: dialog.finish(false)
        }
        Button {
            objectName: "yesButton"
            text: "Yes"
            highlighted: true
            font.capitalization: Font.MixedCase
            onClicked: dialog.finish(true)
        }
    }
}
