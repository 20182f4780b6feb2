import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Pre-Print Photo Passes": the form (event, quantity, type, summary) and, once a run has
// started, its progress. Closes only through "Cancel" (form) or "Done" (after a run).
ServiceDialog {
    id: dialog

    property AppScope scope
    readonly property bool progressView: batch.showProgress

    objectName: "photoPassPreprintDialog"
    title: progressView ? batch.title : "Pre-Print Photo Passes"
    width: Math.min(progressView ? 350 : 400, windowWidth - 48)
    closePolicy: Popup.NoAutoClose

    PassPreprintBackend {
        id: batch
        objectName: "preprintBackend"
        scope: dialog.scope
    }

    component SummaryRow: RowLayout {
        property string label
        property string value
        Layout.fillWidth: true
        Label { text: parent.label; Layout.preferredWidth: 160; color: Theme.secondaryText }
        Label { text: parent.value; Layout.fillWidth: true; wrapMode: Text.Wrap }
    }
    component Hint: Label {
        Layout.fillWidth: true
        font.italic: true
        color: "#FFA000"
        wrapMode: Text.Wrap
    }

    // One column holds both views, so the dialog takes the size of the one shown.
    ColumnLayout {
        width: dialog.availableWidth
        spacing: 0

        // The form.
        ColumnLayout {
            objectName: "preprintForm"
            visible: !dialog.progressView
            Layout.fillWidth: true
            spacing: 10

            ComboBox {
                objectName: "eventField"
                Layout.fillWidth: true
                model: batch.events
                textRole: "label"
                valueRole: "code"
                displayText: currentIndex < 0 ? "Event" : currentText
                // Empty until the operator chooses: a box handed its entries selects the
                // first, and the backend's choice is bound again after it.
                currentIndex: batch.selectedIndex
                onActivated: batch.chooseEvent(currentValue)
                delegate: ItemDelegate {
                    required property var modelData
                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: modelData.label
                    contentItem: Label { text: parent.text; elide: Text.ElideRight }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Label { text: "Quantity:"; Layout.fillWidth: true }
                IconButton {
                    objectName: "fewerPasses"
                    iconName: "remove"
                    enabled: batch.quantity > 1
                    onClicked: batch.stepQuantity(-1)
                }
                TextField {
                    id: quantityField
                    objectName: "quantityField"
                    Layout.preferredWidth: 70
                    horizontalAlignment: Text.AlignHCenter
                    font.bold: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: String(batch.quantity)
                    onTextEdited: batch.setQuantityText(text)
                    onActiveFocusChanged: if (activeFocus) cursorPosition = text.length
                }
                IconButton {
                    objectName: "morePasses"
                    iconName: "add"
                    enabled: batch.quantity < 500
                    onClicked: batch.stepQuantity(1)
                }
            }

            RowLayout {
                spacing: 8
                Label { text: "Type:" }
                Repeater {
                    model: [{ name: "paidChip", text: "Paid", paid: true }, { name: "unpaidChip", text: "Unpaid", paid: false }]
                    delegate: ChoiceChip {
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.text
                        checked: batch.paid === modelData.paid
                        onClicked: batch.paid = modelData.paid
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.dividerLine }
            Label { text: "Summary"; font.bold: true }
            SummaryRow { objectName: "printerRow"; label: "Printer"; value: batch.printerText }
            SummaryRow { objectName: "sizeRow"; label: "Size"; value: batch.sizeText }
            SummaryRow { objectName: "variableRow"; label: "Variable QRs per pass"; value: String(batch.variableQrCount) }
            SummaryRow { objectName: "totalRow"; label: "Total unique IDs"; value: String(batch.totalIds) }
            SummaryRow {
                objectName: "previousRow"
                visible: batch.selectedEvent.length > 0
                label: "Previously printed"
                value: batch.previouslyPrinted + " passes"
            }
            Hint {
                objectName: "configureHint"
                visible: !batch.configured
                text: "Configure printer and size in Design Editor first."
            }
            Hint {
                objectName: "selectEventHint"
                visible: batch.selectedEvent.length === 0
                text: "Select an event above."
            }
            Label {
                objectName: "formError"
                visible: batch.errorText.length > 0
                Layout.fillWidth: true
                text: batch.errorText
                color: Theme.error
                wrapMode: Text.Wrap
            }
        }

        // The run's progress.
        ColumnLayout {
            objectName: "preprintProgress"
            visible: dialog.progressView
            Layout.fillWidth: true
            spacing: 10

            ProgressBar {
                objectName: "progressBar"
                Layout.fillWidth: true
                value: batch.progress
            }
            Label {
                objectName: "countText"
                Layout.alignment: Qt.AlignHCenter
                text: batch.countText
                font.pixelSize: 28
                font.bold: true
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: batch.sentLine
                color: Theme.secondaryText
            }
            Label {
                objectName: "failedText"
                visible: batch.failed > 0
                Layout.alignment: Qt.AlignHCenter
                text: batch.failed + " failed"
                color: Theme.error
            }
            Label {
                objectName: "runError"
                visible: batch.errorText.length > 0
                Layout.fillWidth: true
                text: batch.errorText
                color: Theme.error
                wrapMode: Text.Wrap
            }
        }
    }

    // The buttons of the view shown; a plain row, since which ones stand changes.
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "cancelButton"
            visible: !dialog.progressView
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        Button {
            objectName: "printButton"
            visible: !dialog.progressView
            text: batch.printButtonText
            enabled: batch.canPrint
            highlighted: true
            font.capitalization: Font.MixedCase
            onClicked: batch.startPrinting()
        }
        TextButton {
            objectName: "cancelRemainingButton"
            visible: batch.printing
            text: "Cancel Remaining"
            onClicked: batch.cancelRemaining()
        }
        TextButton {
            objectName: "doneButton"
            visible: dialog.progressView && !batch.printing
            text: "Done"
            onClicked: dialog.finish(null)
        }
        Item { Layout.preferredWidth: 8 }
    }
}
