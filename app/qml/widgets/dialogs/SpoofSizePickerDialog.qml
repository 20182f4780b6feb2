import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Spoof <size> to:": a preset or custom dimensions, optionally turned by 90°. "Apply"
// answers the value to store; "Cancel" or a click outside answers nothing. The presets are
// a list of their own that scrolls (wheel, drag or its bar) within at most 280 px; the
// rest of the dialog stays put, so nothing else scrolls under the pointer.
ServiceDialog {
    id: dialog

    objectName: "spoofSizePicker"
    title: "Spoof " + choice.photoSize + " to:"
    width: 400 + leftPadding + rightPadding
    // As tall as its content, up to the window's height; short of room the presets give way.
    height: Math.min(implicitHeight, windowHeight - 48)

    SpoofSizePicker {
        id: choice
        photoSize: dialog.dialogArguments.photoSize || ""
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Select a preset size, then optionally enable 90° rotation."
        }
        ListView {
            id: presets
            objectName: "presetList"
            readonly property bool overflows: contentHeight > height + 1
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(contentHeight, 280)
            Layout.maximumHeight: 280
            Layout.minimumHeight: Math.min(contentHeight, 120)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: choice.presets
            ScrollBar.vertical: ScrollBar {
                objectName: "presetScrollBar"
                policy: presets.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: ItemDelegate {
                id: presetRow
                required property var modelData
                required property int index
                objectName: "preset_" + index
                // Clear of the scroll bar, which stands at the list's right edge.
                width: ListView.view.width - (presets.overflows ? presets.ScrollBar.vertical.width : 0)
                topPadding: 4
                bottomPadding: 4
                highlighted: choice.preset === index
                onClicked: choice.selectPreset(index)
                contentItem: RowLayout {
                    RadioButton {
                        checked: presetRow.highlighted
                        onClicked: choice.selectPreset(presetRow.index)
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
                            elide: Text.ElideRight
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
            topPadding: 4
            bottomPadding: 4
            onClicked: choice.chooseCustom()
            contentItem: RowLayout {
                RadioButton {
                    checked: choice.custom
                    onClicked: choice.setCustom(checked)
                }
                Label {
                    Layout.fillWidth: true
                    text: "Custom dimensions"
                }
            }
        }
        RowLayout {
            visible: choice.custom
            Layout.fillWidth: true
            TextField {
                objectName: "customWidth"
                Layout.fillWidth: true
                placeholderText: "Width (px)"
                text: choice.width
                onTextEdited: choice.width = text
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            }
            Label { text: "x" }
            TextField {
                objectName: "customHeight"
                Layout.fillWidth: true
                placeholderText: "Height (px)"
                text: choice.height
                onTextEdited: choice.height = text
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dividerLine }
        CheckDelegate {
            objectName: "rotateBox"
            Layout.fillWidth: true
            enabled: choice.rotateEnabled
            checked: choice.rotate
            onToggled: choice.rotate = checked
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

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "applyButton"
            text: "Apply"
            enabled: choice.value.length > 0
            onClicked: dialog.finish(choice.value)
        }
    }
}
