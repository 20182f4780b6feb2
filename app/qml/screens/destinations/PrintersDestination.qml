import QtQuick
import Velloway

// The printers page: the printers card and, below it, the print pools card.
OperationsPage {
    id: page

    required property AppScope scope

    objectName: "PrintersDestination"

    PrintersSection {
        width: parent.width
        scope: page.scope
    }
    Item {
        width: 1
        height: 16
    }
    PoolStatusWidget {
        width: parent.width
        scope: page.scope
    }
}
