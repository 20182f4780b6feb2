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

    // Shown under the indicator when given.
    property string text

    Column {
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: loading.visible
        }
        Label {
            objectName: "loadingText"
            visible: loading.text.length > 0
            text: loading.text
            color: "white"
        }
    }
}
