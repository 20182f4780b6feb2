import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "EventsDestination"
    title: "Events"
}
