import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The printers that can print now (connected or printing), in the order the printing
// channel lists them: a radio or a tap on the row selects one, the gear opens its
// configuration screen, and the help button leads to the page for a printer that does not
// show up. The printers card and the "Select Printer" dialog both show it.
Column {
    id: list

    required property AppScope scope
    readonly property PrinterListModel printers: scope.connectedPrinters

    PrintersListBackend {
        id: backend
        scope: list.scope
    }

    Label {
        objectName: "noPrinters"
        visible: list.printers.count === 0
        width: parent.width
        padding: 16
        text: "No connected printers found"
        color: Theme.secondaryText
    }

    Repeater {
        model: list.printers
        delegate: Column {
            id: row
            required property int index
            required property string name
            required property bool selected
            required property string statusIcon
            required property int statusIconSize
            required property string statusText
            required property bool statusError

            width: list.width

            Rectangle {
                visible: row.index > 0
                width: parent.width
                height: 1
                color: Theme.dividerLine
            }

            ItemDelegate {
                objectName: "printer_" + row.name
                width: parent.width
                topPadding: 4
                bottomPadding: 4
                leftPadding: 4
                rightPadding: 4
                highlighted: row.selected
                onClicked: list.printers.select(row.name)

                contentItem: RowLayout {
                    spacing: 8

                    RadioButton {
                        objectName: "radio_" + row.name
                        // Drawn from the selection alone: a click selects, the model redraws.
                        checkable: false
                        checked: row.selected
                        onClicked: list.printers.select(row.name)
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0

                        Label {
                            objectName: "printerName"
                            Layout.fillWidth: true
                            text: row.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            color: row.selected ? Theme.primary : Theme.text
                        }

                        Row {
                            objectName: "statusLine"
                            spacing: 2

                            MaterialIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: row.statusIcon
                                size: row.statusIconSize
                                color: row.statusError ? Theme.error : Theme.secondaryText
                            }
                            Label {
                                objectName: "statusText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.statusText
                                font.pixelSize: 12
                                color: row.statusError ? Theme.error : Theme.secondaryText
                            }
                        }
                    }

                    IconButton {
                        objectName: "configure_" + row.name
                        iconName: "settings"
                        iconSize: 20
                        implicitWidth: 40
                        implicitHeight: 40
                        onClicked: backend.configure(row.name)
                    }
                }
            }
        }
    }

    TextButton {
        objectName: "missingPrinterHelp"
        text: "Not seeing your printer? Click here for help"
        onClicked: backend.openHelp()
    }
}
