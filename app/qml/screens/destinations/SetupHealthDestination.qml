import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "SetupHealthDestination"
    title: "Setup & Health"
}
