import QtQuick
import Velloway

// A dialog kind whose dialog is not there yet: it answers nothing at once, so the flow
// that asked goes on as after a cancel.
QtObject {
    id: placeholder

    required property DialogService service
    required property int requestId
    required property real windowWidth
    required property real windowHeight
    property var dialogArguments: ({})

    function open() {
        Qt.callLater(() => placeholder.service.complete(placeholder.requestId, null))
    }
    function close() {
        placeholder.destroy()
    }
}
