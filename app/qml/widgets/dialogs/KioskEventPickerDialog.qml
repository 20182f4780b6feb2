import QtQuick
import QtQuick.Controls
import Velloway

// "Select Event": the events given, name over code; a tap answers that event's code;
// "Cancel" or a tap outside answers nothing.
ServiceDialog {
    id: dialog

    objectName: "kioskEventPickerDialog"
    title: "Select Event"
    readonly property var events: dialogArguments.events || []

    ListView {
        objectName: "eventList"
        implicitWidth: 400
        implicitHeight: Math.min(contentHeight, dialog.windowHeight * 0.6)
        clip: true
        model: dialog.events
        delegate: ItemDelegate {
            required property var modelData
            objectName: "event_" + modelData.eventcode
            width: 400
            contentItem: Column {
                Label { text: modelData.name; font.pixelSize: 16 }
                Label { text: modelData.eventcode; font.pixelSize: 13; color: Theme.secondaryText }
            }
            onClicked: dialog.finish(modelData.eventcode)
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
    }
}
