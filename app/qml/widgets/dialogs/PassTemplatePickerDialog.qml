import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// "Choose Template": one card per template; a tap answers its index, "Cancel" nothing.
ServiceDialog {
    id: dialog

    objectName: "passTemplatePickerDialog"
    title: "Choose Template"
    width: Math.min(400, windowWidth - 48)

    ListView {
        objectName: "templateList"
        implicitWidth: dialog.availableWidth
        implicitHeight: Math.min(contentHeight, dialog.windowHeight * 0.6)
        clip: true
        spacing: 8
        model: dialog.dialogArguments.templates || []
        delegate: Card {
            required property var modelData
            required property int index
            objectName: "templateCard" + index
            width: ListView.view.width
            height: 72

            MouseArea {
                anchors.fill: parent
                onClicked: dialog.finish(index)
            }
            RowLayout {
                anchors.fill: parent
                spacing: 12
                MaterialIcon { name: "description"; color: Theme.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: modelData.title
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.subtitle
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
    }
}
