import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "WebServerDestination"
    title: "Web Server"
}
