import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Create Print Pool" / "Edit Print Pool": the name, the default flag, the printers and
// the print sizes of one pool. "Save" answers them; "Cancel" or a click outside answers
// nothing.
ServiceDialog {
    id: dialog

    required property AppScope scope
    // The status words' colours.
    readonly property var statusColors: ({ "green": "#4CAF50", "grey": "#9E9E9E", "blue": "#2196F3", "red": Theme.error })

    objectName: "poolConfigDialog"
    title: editor.title
    width: Math.min(500, windowWidth - 48)
    height: Math.min(implicitHeight, windowHeight - 48)

    PoolConfigBackend {
        id: editor
        scope: dialog.scope
        arguments: dialog.dialogArguments
    }

    ScrollView {
        id: scroller
        objectName: "poolEditorScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        implicitHeight: content.implicitHeight

        ColumnLayout {
            id: content
            width: scroller.availableWidth
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    text: "Pool Name"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                TextField {
                    objectName: "poolNameField"
                    Layout.fillWidth: true
                    placeholderText: "e.g., \"6x4 Printers\" or \"Main Event\""
                    text: editor.name
                    onTextEdited: editor.name = text
                }
            }

            RowLayout {
                Layout.fillWidth: true
                // Texts that fill the row put the switch at its end.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label { text: "Default Pool"; Layout.fillWidth: true }
                    Label {
                        Layout.fillWidth: true
                        text: "Use this pool when no size match is found"
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                Switch {
                    objectName: "defaultPoolSwitch"
                    checked: editor.isDefault
                    onToggled: editor.isDefault = checked
                }
            }

            Label {
                text: "Assign Printers"
                font.weight: Font.Medium
            }
            Rectangle {
                Layout.fillWidth: true
                // Without printers the box holds its text, rather than a border drawn through it.
                implicitHeight: noPrinters.visible ? noPrinters.implicitHeight + 24
                                                   : Math.min(printersColumn.implicitHeight, 200) + 2
                radius: 6
                color: "transparent"
                border.width: 1
                border.color: Theme.dividerLine

                Label {
                    id: noPrinters
                    objectName: "noPrintersAvailable"
                    visible: !editor.printers || editor.printers.count === 0
                    anchors.centerIn: parent
                    text: "No printers available"
                    color: Theme.secondaryText
                }
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    contentHeight: printersColumn.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    Column {
                        id: printersColumn
                        width: parent.width
                        Repeater {
                            model: editor.printers
                            CheckDelegate {
                                id: printerRow
                                required property int index
                                required property string name
                                required property string status
                                readonly property var word: editor.statusWord(status)
                                objectName: "poolPrinter_" + name
                                // The text places the box at the row's end (it is drawn by contentItem).
                                text: name
                                width: printersColumn.width
                                topPadding: 4
                                bottomPadding: 4
                                checked: editor.selectedPrinters.indexOf(name) >= 0
                                onToggled: editor.setPrinterSelected(name, checked)
                                // The name and status end before the box: a long name is
                                // cut short of it, not drawn under it.
                                contentItem: Item {
                                    implicitWidth: printerTexts.implicitWidth + printerRow.indicator.width + printerRow.spacing
                                    implicitHeight: printerTexts.implicitHeight
                                    ColumnLayout {
                                        id: printerTexts
                                        anchors.fill: parent
                                        anchors.rightMargin: printerRow.indicator.width + printerRow.spacing
                                        spacing: 0
                                        Label {
                                            objectName: "printerName"
                                            Layout.fillWidth: true
                                            text: printerRow.name
                                            elide: Text.ElideRight
                                        }
                                        RowLayout {
                                            spacing: 4
                                            Rectangle {
                                                implicitWidth: 8
                                                implicitHeight: 8
                                                radius: 4
                                                color: dialog.statusColors[printerRow.word.color]
                                            }
                                            Label {
                                                objectName: "statusWord"
                                                text: printerRow.word.text
                                                font.pixelSize: 12
                                                color: dialog.statusColors[printerRow.word.color]
                                            }
                                        }
                                    }
                                }
                                Rectangle {
                                    visible: printerRow.index > 0
                                    width: parent.width
                                    height: 1
                                    color: Theme.dividerLine
                                }
                            }
                        }
                    }
                }
            }

            Label {
                text: "Assign Print Sizes"
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Jobs matching these sizes will route to this pool"
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: editor.sizeChoices
                    ChoiceChip {
                        required property string modelData
                        objectName: "sizeChip_" + modelData
                        text: modelData
                        checked: editor.selectedSizes.indexOf(modelData) >= 0
                        leftPadding: 12
                        rightPadding: 12
                        onClicked: editor.toggleSize(modelData)
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        Button {
            objectName: "saveButton"
            text: "Save"
            enabled: editor.canSave
            highlighted: true
            font.capitalization: Font.MixedCase
            onClicked: {
                const result = editor.save()
                if (result)
                    dialog.finish(result)
            }
        }
    }
}
