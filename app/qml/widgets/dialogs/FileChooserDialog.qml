import QtQuick
import QtQuick.Dialogs
import Velloway

// The file chooser's open ("openFile") and save ("saveFile") dialogs for the dialog
// service: answers the chosen file's path, or nothing when cancelled. Arguments: "title",
// "nameFilters", "folder" (both) and "suggestedName" (save).
Item {
    id: chooser

    required property DialogService service
    required property int requestId
    required property real windowWidth
    required property real windowHeight
    property var dialogArguments: ({})
    property bool answered: false
    readonly property bool saving: dialogArguments.suggestedName !== undefined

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
        fileMode: chooser.saving ? FileDialog.SaveFile : FileDialog.OpenFile
        // Empty: the chooser's own word ("Open").
        acceptLabel: chooser.saving ? "Save" : ""
        nameFilters: chooser.dialogArguments.nameFilters || []
        currentFolder: chooser.dialogArguments.folder || ""
        onAccepted: chooser.answer(String(selectedFile))
        onRejected: chooser.answer(null)
    }
    // Only a save chooser starts on a file name: an open chooser given none would warn
    // that it cannot select "".
    Binding {
        target: fileDialog
        property: "selectedFile"
        when: chooser.saving && (chooser.dialogArguments.folder || "").length > 0
        value: chooser.dialogArguments.folder + "/" + chooser.dialogArguments.suggestedName
    }
}
