import QtQuick
import QtQuick.Controls
import Velloway

// The "Print Pools" card of the printers page.
Card {
    required property AppScope scope

    objectName: "PoolStatusWidget"

    Label {
        text: "Print Pools"
        font.pixelSize: 20
        font.weight: Font.Medium
        color: Theme.text
    }
}
