import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope
    required property var event

    objectName: "EventSettingsDestination"
    title: "Event Settings"
    subtitle: event && event.name !== undefined ? event.name : ""
}
