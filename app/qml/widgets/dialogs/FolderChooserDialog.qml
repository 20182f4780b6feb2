import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Velloway

// The system's folder chooser for one request: answers the chosen folder's URL, or nothing
// when it is cancelled.
Item {
    id: chooser

    required property DialogService service
    required property int requestId
    required property real windowWidth
    required property real windowHeight
    property var dialogArguments: ({})
    property bool answered: false

    objectName: "folderChooser"

    function finish(answer) {
        if (answered)
            return
        answered = true
        service.complete(requestId, answer)
        chooser.destroy()
    }
    function open() { folders.open() }
    function close() { finish(null) }

    FolderDialog {
        id: folders
        title: chooser.dialogArguments.title || "Choose Folder"
        onAccepted: chooser.finish(selectedFolder.toString())
        onRejected: chooser.finish(null)
    }
}
