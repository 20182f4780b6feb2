import QtQuick
import QtQuick.Controls
import Velloway

// A dialog that answers one request of the dialog service: finish(answer) answers and
// closes; any other close answers null. Closes on a click outside unless told otherwise.
Dialog {
    id: dialog

    required property DialogService service
    required property int requestId
    // The window's size when the dialog opens (sizes that follow the overlay's loop).
    required property real windowWidth
    required property real windowHeight
    // What the flow passed along with the request (a message, the choices).
    property var dialogArguments: ({})
    property bool answered: false

    function finish(answer) {
        if (answered)
            return
        answered = true
        service.complete(requestId, answer)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: {
        finish(null)
        destroy()
    }
}
