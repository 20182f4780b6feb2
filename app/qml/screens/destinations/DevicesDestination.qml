import QtQuick
import Velloway

// The devices page: the capture devices the station found, in the operations frame.
OperationsPage {
    id: page

    required property AppScope scope

    objectName: "DevicesDestination"

    DevicesCard {
        width: parent.width
        scope: page.scope
    }
}
