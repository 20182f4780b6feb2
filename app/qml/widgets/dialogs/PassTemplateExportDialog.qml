import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// "Export Template": name and description for the file. "Export" answers both; the flow
// writes nothing for an empty name.
ServiceDialog {
    id: dialog

    objectName: "passTemplateExportDialog"
    title: "Export Template"
    width: Math.min(400, windowWidth - 48)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8
        TextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            placeholderText: "Name"
            text: dialog.dialogArguments.name || ""
        }
        TextField {
            id: descriptionField
            objectName: "descriptionField"
            Layout.fillWidth: true
            placeholderText: "Description"
            text: dialog.dialogArguments.description || ""
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "exportButton"
            text: "Export"
            onClicked: dialog.finish({ name: nameField.text, description: descriptionField.text })
        }
    }
}
