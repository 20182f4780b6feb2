import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The printers that can print now (connected or printing); picking one selects it.
Column {
    id: list

    required property AppScope scope
    readonly property PrinterListModel printers: scope.connectedPrinters

    spacing: 4

    Label {
        objectName: "noPrinters"
        visible: list.printers.count === 0
        width: parent.width
        topPadding: 8
        bottomPadding: 8
        text: "No connected printers found"
        color: Theme.secondaryText
    }

    Repeater {
        model: list.printers
        delegate: ItemDelegate {
            id: row
            required property string name
            required property string driverName
            required property string status
            required property bool selected
            objectName: "printer_" + name
            width: list.width
            onClicked: list.printers.select(name)
            contentItem: RowLayout {
                spacing: 12
                RadioButton {
                    checked: row.selected
                    onClicked: list.printers.select(row.name)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                        color: Theme.text
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: row.driverName.length > 0
                        text: row.driverName
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                Label {
                    text: row.status === "printing" ? "Printing" : "Connected"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
        }
    }

    TextButton {
        text: "Not seeing your printer? Click here for help"
        onClicked: list.scope.openUrl(list.scope.missingPrinterHelpUrl)
    }
}
