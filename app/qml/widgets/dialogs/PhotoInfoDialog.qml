import QtQuick
import QtQuick.Controls
import Velloway

// "Photo Info": the stored facts of one photo; "Close" or a click outside closes it.
ServiceDialog {
    id: dialog

    objectName: "photoInfoDialog"
    title: "Photo Info"
    width: Math.min(480, windowWidth - 48)
    // As tall as its rows, up to the window's height; the rows scroll beyond.
    height: Math.min(implicitHeight, windowHeight - 48)

    ScrollView {
        objectName: "rowsScroller"
        anchors.fill: parent
        implicitHeight: rows.implicitHeight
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
