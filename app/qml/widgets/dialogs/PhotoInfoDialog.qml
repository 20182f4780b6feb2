import QtQuick
import QtQuick.Controls
import Velloway

// "Photo Info": the stored facts of one photo; "Close" or a click outside closes it.
ServiceDialog {
    id: dialog

    objectName: "photoInfoDialog"
    title: "Photo Info"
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
