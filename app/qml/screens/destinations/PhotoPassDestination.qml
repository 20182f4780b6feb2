import QtQuick
import Velloway

PlaceholderPage {
    required property AppScope scope

    objectName: "PhotoPassDestination"
    title: "Photo Pass"
}
