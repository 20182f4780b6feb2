import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope
    required property var event

    objectName: "EventCollectionsDestination"
    title: "Collections"
    subtitle: event && event.name !== undefined ? event.name : ""
}
