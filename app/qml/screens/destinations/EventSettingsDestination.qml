import QtQuick
import Velloway

// The open event's settings (the sidebar's "Event Settings").
EditScreen {
    objectName: "EventSettingsDestination"
}
