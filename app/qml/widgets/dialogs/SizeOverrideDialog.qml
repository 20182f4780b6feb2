import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Print Size Overrides" of one event: its photo sizes, each with its override, and the
// writes, each stored at once. Its two sub-dialogs (the target picker and the custom
// entry) open through the dialog service, over it.
ServiceDialog {
    id: dialog

    required property AppScope scope

    objectName: "sizeOverrideDialog"
    title: "Print Size Overrides"
    width: 450 + leftPadding + rightPadding

    SizeOverrideBackend {
        id: backend
        objectName: "sizeOverrideBackend"
        scope: dialog.scope
        eventcode: dialog.dialogArguments.eventcode || ""
        // Answered (closed): later steps of its sub-dialogs are dropped.
        active: !dialog.answered
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8

        BusyIndicator {
            visible: backend.loading
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            visible: !backend.loading
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Override how specific image dimensions are matched to print sizes."
        }
        Label {
            objectName: "noPhotosText"
            visible: !backend.loading && backend.rows.length === 0
            text: "No photos in this event yet."
            color: Theme.secondaryText
        }
        ListView {
            objectName: "sizeRows"
            visible: !backend.loading && backend.rows.length > 0
            Layout.fillWidth: true
            implicitHeight: Math.min(contentHeight, 300)
            clip: true
            model: backend.rows
            delegate: ItemDelegate {
                id: sizeRow
                required property var modelData
                objectName: "sizeRow_" + modelData.size
                width: ListView.view.width
                topPadding: 4
                bottomPadding: 4
                contentItem: RowLayout {
                    // The texts fill the row, so its buttons stand at its end: a column
                    // whose items keep their own width grows no wider than they are.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { Layout.fillWidth: true; text: sizeRow.modelData.size }
                        Label {
                            objectName: "subtitle"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: sizeRow.modelData.subtitle
                            font.pixelSize: 12
                            color: sizeRow.modelData.hasOverride ? Theme.secondary : Theme.secondaryText
                        }
                    }
                    IconButton {
                        objectName: "removeOverride"
                        visible: sizeRow.modelData.hasOverride
                        iconName: "clear"
                        tip: "Remove override"
                        onClicked: backend.removeOverride(sizeRow.modelData.size)
                    }
                    IconButton {
                        objectName: "editOverride"
                        visible: sizeRow.modelData.hasOverride
                        iconName: "edit"
                        tip: "Edit override"
                        onClicked: backend.pickOverride(sizeRow.modelData.size)
                    }
                    IconButton {
                        objectName: "addOverride"
                        visible: !sizeRow.modelData.hasOverride
                        iconName: "add"
                        tip: "Add override"
                        onClicked: backend.pickOverride(sizeRow.modelData.size)
                    }
                }
            }
        }
        Rectangle {
            visible: !backend.loading
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.dividerLine
        }
        ItemDelegate {
            objectName: "addCustomRow"
            visible: !backend.loading
            Layout.fillWidth: true
            topPadding: 4
            bottomPadding: 4
            onClicked: backend.addCustomOverride()
            contentItem: RowLayout {
                spacing: 16
                MaterialIcon {
                    name: "add"
                    size: 22
                    color: Theme.mutedIcon
                }
                Label {
                    Layout.fillWidth: true
                    text: "Add custom size override"
                }
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "clearAllButton"
            visible: backend.hasOverrides
            text: "Clear All"
            onClicked: backend.clearAll()
        }
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(true)
        }
    }
}
