import QtQuick
import QtQuick.Controls
import Velloway

// A dialog that answers one request of the dialog service: finish(answer) answers and
// closes; any other close answers null. Closes on a click outside unless told otherwise.
// While a page pushed after it is shown it steps aside (hidden, still unanswered).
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
    // Hidden, unanswered, while a page pushed after it is shown (DialogHost).
    property bool steppedAside: false
    property int pageDepthAtOpening: 1
    // A dialog that stays open for its answer (a session): true while the flow acts on it.
    property bool busy: false

    Connections {
        target: dialog.service
        function onBusyChanged(id, busy) {
            if (id === dialog.requestId)
                dialog.busy = busy
        }
    }

    function finish(answer) {
        if (answered)
            return
        answered = true
        service.complete(requestId, answer)
        close()
    }

    // Gives way to a page pushed above it, or comes back once the page has gone.
    function stepAside(aside) {
        if (aside === steppedAside)
            return
        steppedAside = aside
        if (aside)
            close()
        else
            open()
    }

    // Closes it for good (answered elsewhere, or the service went away).
    function dismiss() {
        if (steppedAside) {
            steppedAside = false
            finish(null)
            destroy()
        } else {
            close()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: {
        if (steppedAside)
            return
        finish(null)
        destroy()
    }
}
