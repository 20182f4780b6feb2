import QtQuick
import QtQuick.Dialogs
import Velloway

// The file chooser's open ("openFile") and save ("saveFile") dialogs for the dialog
// service: answers the chosen file's path, or nothing when cancelled. Arguments: "title",
// "nameFilters" (open), "suggestedName" and "folder" (save).
Item {
    id: chooser

    required property DialogService service
    required property int requestId
    required property real windowWidth
    required property real windowHeight
    property var dialogArguments: ({})
    property bool answered: false

    function answer(value) {
        if (answered)
            return
        answered = true
        service.complete(requestId, value)
    }
    function open() {
        fileDialog.open()
    }
    function close() {
        fileDialog.close()
        answer(null)
        chooser.destroy()
    }

    FileDialog {
        id: fileDialog
        objectName: "fileChooser"
        title: chooser.dialogArguments.title || ""
        fileMode: chooser.dialogArguments.suggestedName !== undefined ? FileDialog.SaveFile : FileDialog.OpenFile
        nameFilters: chooser.dialogArguments.nameFilters || []
        currentFolder: chooser.dialogArguments.folder || ""
        selectedFile: chooser.dialogArguments.suggestedName !== undefined && chooser.dialogArguments.folder
                      ? chooser.dialogArguments.folder + "/" + chooser.dialogArguments.suggestedName : ""
        onAccepted: chooser.answer(String(selectedFile))
        onRejected: chooser.answer(null)
    }
}
