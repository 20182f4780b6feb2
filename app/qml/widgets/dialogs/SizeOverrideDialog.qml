import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Print Size Overrides" of one event: its photo sizes, each with its override, and the
// writes, each stored at once. Its two sub-dialogs pick a target size or take a pair.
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
                        onClicked: picker.openFor(sizeRow.modelData.size)
                    }
                    IconButton {
                        objectName: "addOverride"
                        visible: !sizeRow.modelData.hasOverride
                        iconName: "add"
                        tip: "Add override"
                        onClicked: picker.openFor(sizeRow.modelData.size)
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
            onClicked: custom.open()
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

    // The target picker: a preset or custom dimensions, optionally turned by 90°. Its
    // state lives in the backend's picker.
    Dialog {
        id: picker

        readonly property SpoofSizePicker choice: backend.picker

        function openFor(size) {
            choice.openFor(size)
            open()
        }

        objectName: "spoofSizePicker"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Spoof " + choice.photoSize + " to:"
        width: 400 + leftPadding + rightPadding
        // As tall as its content, up to the window's height (at 1280 x 720 all of it shows,
        // "Rotate image 90°" included); the content scrolls beyond.
        height: Math.min(implicitHeight, dialog.windowHeight - 48)

        ScrollView {
            objectName: "pickerScroller"
            anchors.fill: parent
            implicitHeight: pickerColumn.implicitHeight
            contentWidth: availableWidth
            ColumnLayout {
                id: pickerColumn
                width: parent.width
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Select a preset size, then optionally enable 90° rotation."
                }
                ListView {
                    Layout.fillWidth: true
                    implicitHeight: Math.min(contentHeight, 280)
                    clip: true
                    model: backend.presets
                    delegate: ItemDelegate {
                        id: presetRow
                        required property var modelData
                        required property int index
                        objectName: "preset_" + index
                        width: ListView.view.width
                        highlighted: picker.choice.preset === index
                        onClicked: picker.choice.selectPreset(index)
                        contentItem: RowLayout {
                            RadioButton {
                                checked: presetRow.highlighted
                                onClicked: picker.choice.selectPreset(presetRow.index)
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    Layout.fillWidth: true
                                    text: presetRow.modelData.label
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: presetRow.modelData.dimensions + " - " + presetRow.modelData.description
                                    font.pixelSize: 12
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dividerLine }
                ItemDelegate {
                    objectName: "customRow"
                    Layout.fillWidth: true
                    onClicked: picker.choice.chooseCustom()
                    contentItem: RowLayout {
                        RadioButton {
                            checked: picker.choice.custom
                            onClicked: picker.choice.setCustom(checked)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "Custom dimensions"
                        }
                    }
                }
                RowLayout {
                    visible: picker.choice.custom
                    Layout.fillWidth: true
                    TextField {
                        objectName: "customWidth"
                        Layout.fillWidth: true
                        placeholderText: "Width (px)"
                        text: picker.choice.width
                        onTextEdited: picker.choice.width = text
                        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    }
                    Label { text: "x" }
                    TextField {
                        objectName: "customHeight"
                        Layout.fillWidth: true
                        placeholderText: "Height (px)"
                        text: picker.choice.height
                        onTextEdited: picker.choice.height = text
                        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dividerLine }
                CheckDelegate {
                    objectName: "rotateBox"
                    Layout.fillWidth: true
                    enabled: picker.choice.rotateEnabled
                    checked: picker.choice.rotate
                    onToggled: picker.choice.rotate = checked
                    // The text places the box at the row's end (it is drawn by contentItem).
                    text: "Rotate image 90°"
                    contentItem: ColumnLayout {
                        spacing: 0
                        Label { text: "Rotate image 90°" }
                        Label {
                            text: "Rotate before printing (for orientation mismatch)"
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }

        footer: DialogButtonBox {
            TextButton {
                text: "Cancel"
                onClicked: picker.close()
            }
            TextButton {
                objectName: "applyButton"
                text: "Apply"
                enabled: picker.choice.value.length > 0
                onClicked: {
                    picker.close()
                    backend.applyPicker()
                }
            }
        }
    }

    // A free pair: the original size to match and the size to match it as.
    Dialog {
        id: custom

        objectName: "customOverrideDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Add Custom Override"
        width: 350 + leftPadding + rightPadding
        onAboutToShow: {
            for (const field of [photoWidth, photoHeight, targetWidth, targetHeight])
                field.clear()
        }

        ColumnLayout {
            width: custom.availableWidth
            Label { text: "Original size (to match):" }
            RowLayout {
                TextField {
                    id: photoWidth
                    objectName: "photoWidth"
                    Layout.fillWidth: true
                    placeholderText: "Width"
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                }
                Label { text: "x" }
                TextField {
                    id: photoHeight
                    objectName: "photoHeight"
                    Layout.fillWidth: true
                    placeholderText: "Height"
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                }
            }
            Label { text: "Spoof to (for print matching):" }
            RowLayout {
                TextField {
                    id: targetWidth
                    objectName: "targetWidth"
                    Layout.fillWidth: true
                    placeholderText: "Width"
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                }
                Label { text: "x" }
                TextField {
                    id: targetHeight
                    objectName: "targetHeight"
                    Layout.fillWidth: true
                    placeholderText: "Height"
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                }
            }
        }

        footer: DialogButtonBox {
            TextButton {
                text: "Cancel"
                onClicked: custom.close()
            }
            TextButton {
                objectName: "addButton"
                text: "Add"
                onClicked: {
                    if (backend.addCustom(photoWidth.text, photoHeight.text, targetWidth.text, targetHeight.text))
                        custom.close()
                }
            }
        }
    }
}
