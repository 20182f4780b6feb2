import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "KioskDestination"
    title: "Slideshow"
}
