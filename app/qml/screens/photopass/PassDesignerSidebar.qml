import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The designer's sidebar: the add chips, the layer rows (QR layers with their two
// sub-rows) and, while a layer is selected, its property panel.
ScrollView {
    id: sidebar

    required property PassDesignerBackend designer

    objectName: "designerSidebar"
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: sidebar.availableWidth
        spacing: 6

        Label {
            Layout.topMargin: 12
            Layout.leftMargin: 12
            text: "+ Add Layer"
            font.bold: true
        }
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 6
            Repeater {
                model: sidebar.designer.addChips
                delegate: Button {
                    id: chip
                    required property var modelData
                    objectName: "addChip-" + modelData.type
                    text: modelData.text
                    flat: true
                    font.capitalization: Font.MixedCase
                    font.pixelSize: 12
                    leftPadding: 8
                    rightPadding: 8
                    onClicked: sidebar.designer.addLayer(modelData.type)
                    contentItem: Row {
                        spacing: 4
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: chip.modelData.icon
                            size: 16
                            color: Theme.primary
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.text
                            font: chip.font
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.dividerLine }

        Label {
            Layout.leftMargin: 12
            text: "Layers"
            font.bold: true
        }
        Repeater {
            model: sidebar.designer.layers
            delegate: ColumnLayout {
                id: row

                required property string layerId
                required property string layerType
                required property string label
                required property string icon
                required property string qrTag
                required property bool layerVisible
                required property bool selected
                required property bool captionSelected
                required property bool isFirst
                required property bool isLast
                required property bool cidVisible

                objectName: "layerRow-" + layerId
                Layout.fillWidth: true
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    color: row.selected ? Qt.rgba(1, 0.53, 0, 0.12) : "transparent"

                    MouseArea {
                        anchors.fill: parent
                        onClicked: sidebar.designer.select(row.layerId, "")
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        spacing: 2
                        CheckBox {
                            objectName: "layerVisible"
                            checked: row.layerVisible
                            onToggled: sidebar.designer.setLayerVisible(row.layerId, checked)
                        }
                        MaterialIcon { name: row.icon; size: 18; color: Theme.mutedIcon }
                        Label {
                            Layout.fillWidth: true
                            text: row.label
                            elide: Text.ElideRight
                            font.bold: row.selected || row.captionSelected
                            color: row.layerVisible ? Theme.text : "grey"
                        }
                        Label {
                            visible: row.qrTag.length > 0
                            text: row.qrTag
                            font.pixelSize: 10
                            color: Theme.secondaryText
                        }
                        IconButton {
                            objectName: "moveUp"
                            iconName: "arrow_upward"
                            iconSize: 16
                            implicitWidth: 28
                            enabled: !row.isFirst
                            onClicked: sidebar.designer.moveLayer(row.layerId, -1)
                        }
                        IconButton {
                            objectName: "moveDown"
                            iconName: "arrow_downward"
                            iconSize: 16
                            implicitWidth: 28
                            enabled: !row.isLast
                            onClicked: sidebar.designer.moveLayer(row.layerId, 1)
                        }
                        IconButton {
                            objectName: "deleteLayer"
                            iconName: "delete"
                            iconSize: 16
                            implicitWidth: 28
                            onClicked: sidebar.designer.deleteLayer(row.layerId)
                        }
                    }
                }

                // A QR layer's two parts.
                Repeater {
                    model: row.layerType === "qr-group" ? [
                        { name: "qrSubRow", text: "QR Code", part: "qr" },
                        { name: "cidSubRow", text: "Collection ID", part: "cid" }
                    ] : []
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool partSelected: modelData.part === "cid" ? row.captionSelected
                                                                                      : row.selected
                        objectName: modelData.name
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        color: partSelected ? Qt.rgba(1, 0.53, 0, 0.12) : "transparent"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: sidebar.designer.select(row.layerId, modelData.part)
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 40
                            spacing: 4
                            CheckBox {
                                visible: modelData.part === "cid"
                                checked: row.cidVisible
                                onToggled: sidebar.designer.setCaptionVisible(row.layerId, checked)
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelData.text
                                font.bold: partSelected
                                font.pixelSize: 13
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            visible: sidebar.designer.selectedId.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerLine
        }
        PassPropertyPanel {
            Layout.fillWidth: true
            Layout.margins: 12
            visible: sidebar.designer.selectedId.length > 0
            designer: sidebar.designer
        }
    }
}
