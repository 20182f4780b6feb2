import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope
    required property var event

    objectName: "EventPhotosDestination"
    title: "Photos"
    subtitle: event && event.name !== undefined ? event.name : ""
}
