import QtQuick
import Velloway

// The web server page: where other devices reach the station, and its PIN.
OperationsPage {
    id: page

    required property AppScope scope

    objectName: "WebServerDestination"

    WebServerCard {
        width: parent.width
        scope: page.scope
    }
}
