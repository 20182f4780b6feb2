import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "QR placement": per print size, where the QR square sits and how large it is. Works on a
// copy of the placements; "Save" answers the whole copy, "Cancel" and the close button
// answer nothing. A click outside does not close it.
ServiceDialog {
    id: dialog

    objectName: "qrPlacementEditorDialog"
    // Drawn by the header row below, with its icon and close button.
    title: "QR placement"
    width: Math.min(720, windowWidth - 48)
    height: Math.min(720, windowHeight - 48)
    closePolicy: Popup.CloseOnEscape
    padding: 16

    QrPlacementEditorBackend {
        id: placementBackend
        objectName: "qrPlacementEditor"
        arguments: dialog.dialogArguments
    }

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 8 }
        MaterialIcon {
            name: "qr_code"
            color: Theme.primary
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            text: "QR placement"
            font.pixelSize: 20
            font.weight: Font.Medium
        }
        IconButton {
            objectName: "closeWithoutSaving"
            iconName: "close"
            tip: "Close without saving"
            onClicked: dialog.finish(null)
        }
        Item { implicitWidth: 4 }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            objectName: "unreadableText"
            visible: !placementBackend.readable
            Layout.fillWidth: true
            text: "The stored placements could not be read. Close this dialog; saving here would replace them."
            color: Theme.error
            wrapMode: Text.Wrap
        }

        // The size selector.
        RowLayout {
            objectName: "_sizeSelector"
            Layout.fillWidth: true
            spacing: 12
            Label { text: "Print size:" }
            ComboBox {
                id: sizeBox

                objectName: "sizeBox"
                Layout.fillWidth: true
                model: placementBackend.sizes
                textRole: "label"
                currentIndex: placementBackend.selectedIndex
                onActivated: index => placementBackend.selectedIndex = index
                delegate: ItemDelegate {
                    id: sizeEntry
                    required property var modelData
                    required property int index
                    objectName: "sizeEntry_" + modelData.key
                    width: ListView.view ? ListView.view.width : implicitWidth
                    highlighted: sizeBox.highlightedIndex === index
                    contentItem: RowLayout {
                        spacing: 6
                        Label { text: sizeEntry.modelData.label }
                        MaterialIcon {
                            objectName: "pencil"
                            visible: placementBackend.customizedKeys.indexOf(sizeEntry.modelData.key) >= 0
                            name: "edit"
                            size: 14
                            color: Theme.primary
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
            Label {
                objectName: "customizedCount"
                visible: text.length > 0
                text: placementBackend.customizedText
                color: Theme.secondaryText
            }
        }

        // The canvas: the rest of the height, the print fitted and centred in it.
        Item {
            id: canvasSpace

            readonly property size fitted: placementBackend.fit(width, height, placementBackend.ratio)

            objectName: "_canvas"
            Layout.fillWidth: true
            Layout.fillHeight: true

            DraggableQrCanvas {
                editor: placementBackend
                width: canvasSpace.fitted.width
                height: canvasSpace.fitted.height
                anchors.centerIn: parent
            }
        }

        // The size slider.
        RowLayout {
            objectName: "_sizeSlider"
            Layout.fillWidth: true
            spacing: 8
            MaterialIcon {
                name: "photo_size_select_small"
                size: 20
                color: Theme.mutedIcon
            }
            Slider {
                id: sizeSlider

                objectName: "sizeSlider"
                Layout.fillWidth: true
                from: 0.05
                to: 0.30
                stepSize: 0.01
                snapMode: Slider.SnapAlways
                value: placementBackend.sliderValue
                onMoved: placementBackend.setSizeFraction(value)
                ToolTip {
                    parent: sizeSlider.handle
                    visible: sizeSlider.pressed
                    text: placementBackend.percentText
                }
            }
            Label {
                objectName: "percentText"
                Layout.preferredWidth: 48
                horizontalAlignment: Text.AlignRight
                text: placementBackend.percentText
            }
        }

        // Corner presets.
        RowLayout {
            objectName: "_cornerPresets"
            Layout.fillWidth: true
            spacing: 8
            Label { text: "Snap:" }
            Repeater {
                model: [["Top-left", "topLeft"], ["Top-right", "topRight"],
                        ["Bottom-left", "bottomLeft"], ["Bottom-right", "bottomRight"]]
                OutlinedButton {
                    required property var modelData
                    objectName: "snap_" + modelData[1]
                    text: modelData[0]
                    onClicked: placementBackend.snapTo(modelData[1])
                }
            }
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "resetThisSize"
                text: "Reset this size"
                enabled: placementBackend.canReset
                onClicked: placementBackend.resetCurrent()
            }
        }
    }

    footer: DialogButtonBox {
        objectName: "_footer"
        alignment: Qt.AlignRight
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        Button {
            objectName: "saveButton"
            text: "Save"
            enabled: placementBackend.readable
            highlighted: true
            icon.width: 0
            contentItem: RowLayout {
                spacing: 6
                MaterialIcon {
                    name: "save"
                    size: 18
                    color: Theme.textOnPrimary
                }
                Label {
                    text: "Save"
                    color: Theme.textOnPrimary
                    font.weight: Font.Medium
                }
            }
            onClicked: dialog.finish(placementBackend.result())
        }
    }
}
