import QtQuick
import Velloway

// The page of "events" while no event is open: the events list in the operations frame.
OperationsPage {
    id: page

    required property AppScope scope

    objectName: "EventsDestination"

    EventsScreen {
        width: parent.width
        scope: page.scope
    }
}
