import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "SettingsDestination"
    title: "Settings"
}
