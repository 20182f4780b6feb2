import QtQuick
import QtQuick.Controls
import Velloway

// The modal progress indicator over the window while an operation runs; it cannot be
// dismissed (Escape, back and clicks outside are ignored).
Popup {
    id: loading

    objectName: "loadingDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: Item {}

    BusyIndicator {
        running: loading.visible
    }
}
