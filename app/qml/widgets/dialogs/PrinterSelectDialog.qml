import QtQuick
import QtQuick.Controls
import Velloway

// The start-up printer choice: the printers list; "Continue" once a printer is selected.
// A click outside also closes it, with or without a selection.
ServiceDialog {
    id: dialog

    required property AppScope scope

    objectName: "printerSelectDialog"
    title: "Select Printer"
    width: (windowWidth > 600 ? 512 : windowWidth * 0.85) + leftPadding + rightPadding

    ScrollView {
        width: dialog.availableWidth
        implicitHeight: Math.min(printersList.implicitHeight, dialog.windowHeight * 0.6)
        contentWidth: availableWidth

        PrintersList {
            id: printersList
            width: parent.width
            scope: dialog.scope
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "continueButton"
            text: "Continue"
            enabled: dialog.scope.connectedPrinters.hasSelection
            onClicked: dialog.finish(true)
        }
    }
}
