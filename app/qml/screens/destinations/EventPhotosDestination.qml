import QtQuick
import Velloway

// The open event's photos (the sidebar's "Photos").
ViewScreen {
    objectName: "EventPhotosDestination"
}
