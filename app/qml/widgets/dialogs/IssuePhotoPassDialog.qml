import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Issue Photo Pass": how many passes (1 to the maximum) and whether they are paid, over
// the design's printer and size. "Print" answers {"copies", "isPaid"}; "Cancel" or a tap
// outside answers nothing.
ServiceDialog {
    id: dialog

    property int copies: 1
    property bool isPaid: dialogArguments.isPaid === true
    readonly property int maxCopies: dialogArguments.maxCopies || 50

    objectName: "issuePhotoPassDialog"
    title: "Issue Photo Pass"
    width: Math.min(360, windowWidth - 48)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        RowLayout {
            spacing: 8
            Label { text: "Copies:" }
            IconButton {
                objectName: "fewerCopies"
                iconName: "remove"
                enabled: dialog.copies > 1
                onClicked: dialog.copies -= 1
            }
            Label {
                objectName: "copiesValue"
                text: String(dialog.copies)
                font.bold: true
                font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter
                Layout.minimumWidth: 28
            }
            IconButton {
                objectName: "moreCopies"
                iconName: "add"
                enabled: dialog.copies < dialog.maxCopies
                onClicked: dialog.copies += 1
            }
        }

        RowLayout {
            spacing: 8
            Label { text: "Type:" }
            Repeater {
                model: [{ name: "unpaidChip", text: "Unpaid", paid: false }, { name: "paidChip", text: "Paid", paid: true }]
                delegate: ChoiceChip {
                    required property var modelData
                    objectName: modelData.name
                    text: modelData.text
                    // Chosen by the dialog's state, not toggled by the press.
                    checked: dialog.isPaid === modelData.paid
                    // Choosing the chip already chosen changes nothing.
                    onClicked: dialog.isPaid = modelData.paid
                }
            }
        }

        Label {
            objectName: "printerLine"
            Layout.fillWidth: true
            text: "Printer: " + (dialog.dialogArguments.printerName || "")
            font.pixelSize: 12
            color: "grey"
            elide: Text.ElideRight
        }
        Label {
            objectName: "sizeLine"
            Layout.fillWidth: true
            text: dialog.dialogArguments.sizeLine || ""
            font.pixelSize: 12
            color: "grey"
            elide: Text.ElideRight
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "printButton"
            text: "Print"
            onClicked: dialog.finish({ copies: dialog.copies, isPaid: dialog.isPaid })
        }
    }
}
