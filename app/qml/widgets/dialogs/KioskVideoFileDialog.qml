import QtQuick
import QtQuick.Dialogs
import Velloway

// The idle video chooser: one video file; the chosen file's address, or nothing when
// cancelled. It answers the dialog service as the other dialogs do.
Item {
    id: chooser

    required property DialogService service
    required property int requestId
    required property real windowWidth
    required property real windowHeight
    property var dialogArguments: ({})
    property bool answered: false

    objectName: "kioskVideoFileDialog"

    function finish(answer) {
        if (answered)
            return
        answered = true
        service.complete(requestId, answer)
        files.close()
        chooser.destroy()
    }
    function open() { files.open() }
    function close() { finish(null) }

    FileDialog {
        id: files
        title: "Choose Idle Video"
        fileMode: FileDialog.OpenFile
        nameFilters: chooser.dialogArguments.nameFilters || []
        onAccepted: chooser.finish(selectedFile.toString())
        onRejected: chooser.finish(null)
    }
}
