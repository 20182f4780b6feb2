import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "DevicesDestination"
    title: "Devices"
}
