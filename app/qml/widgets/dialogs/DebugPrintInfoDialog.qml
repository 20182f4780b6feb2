import QtQuick
import QtQuick.Controls
import Velloway

// "Debug Print Info": how the print road matches one photo, and its last print.
ServiceDialog {
    id: dialog

    objectName: "debugPrintInfoDialog"
    title: "Debug Print Info"
    width: Math.min(480, windowWidth - 48)

    ScrollView {
        width: dialog.availableWidth
        implicitHeight: Math.min(rows.implicitHeight, dialog.windowHeight * 0.6)
        contentWidth: availableWidth

        InfoRows {
            id: rows
            width: parent.width
            model: dialog.dialogArguments.rows || []
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(true)
        }
    }
}
