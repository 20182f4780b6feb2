import QtQuick
import QtQuick.Controls
import Velloway

// The "Printers" card of the printers page: the printers that can print, and the choice.
Card {
    id: section

    required property AppScope scope

    objectName: "PrintersSection"

    Column {
        width: parent.width
        spacing: 8

        Label {
            text: "Printers"
            font.pixelSize: 20
            font.weight: Font.Medium
            color: Theme.text
        }
        PrintersList {
            width: parent.width
            scope: section.scope
        }
    }
}
