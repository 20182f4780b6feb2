import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Adjust Print Area": where a photo lands on one print size of one printer, to scale,
// with the pixel scale and shift or the page margins, bleed and offset in millimetres
// (also by dragging the margin lines), and calibration test prints with the values as
// they stand. "Apply" answers the margins; anything else answers nothing.
ServiceDialog {
    id: dialog

    objectName: "visualMarginAdjustDialog"
    title: editor.title
    readonly property size content: editor.contentSize(windowWidth, windowHeight)
    contentWidth: content.width
    contentHeight: content.height

    VisualMarginAdjustBackend {
        id: editor
        objectName: "visualMarginAdjustBackend"
        arguments: dialog.dialogArguments
    }

    // One row of a value: minus, the field, plus, and an optional readout.
    component FieldRow: RowLayout {
        id: row
        required property VisualMarginAdjustBackend backend
        required property int field
        required property string label
        required property int kind
        property string readout: ""
        property bool stepEnabled: true
        property string name: ""

        objectName: "row_" + name
        Layout.fillWidth: true
        spacing: 4
        Label {
            text: row.label
            Layout.preferredWidth: 72
        }
        IconButton {
            objectName: "minus_" + row.name
            iconName: "remove"
            iconSize: 18
            implicitWidth: 32
            implicitHeight: 32
            enabled: row.stepEnabled
            onClicked: row.backend.step(row.field, -1)
        }
        TextField {
            id: input
            objectName: "field_" + row.name
            Layout.fillWidth: true
            Layout.minimumWidth: 48
            selectByMouse: true
            horizontalAlignment: TextInput.AlignHCenter
            validator: MarginFieldValidator { kind: row.kind }
            text: row.backend.fieldTexts[row.field]
            onTextEdited: row.backend.type(row.field, text)
            onAccepted: row.backend.submit(row.field, text)
            Connections {
                target: row.backend
                // The editor's texts are the truth; a field only follows them, so the one
                // being typed in keeps its cursor while its text stays the same.
                function onFieldsRewritten() {
                    const stored = row.backend.fieldTexts[row.field]
                    if (input.text !== stored)
                        input.text = stored
                }
            }
        }
        IconButton {
            objectName: "plus_" + row.name
            iconName: "add"
            iconSize: 18
            implicitWidth: 32
            implicitHeight: 32
            enabled: row.stepEnabled
            onClicked: row.backend.step(row.field, 1)
        }
        Label {
            visible: row.readout.length > 0
            objectName: "readout_" + row.name
            text: row.readout
            color: Theme.secondaryText
            font.pixelSize: 12
            Layout.preferredWidth: 48
            horizontalAlignment: Text.AlignRight
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.dividerLine
    }

    component Heading: Label {
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    RowLayout {
        anchors.fill: parent
        spacing: 16

        // Preview, its switches, the test prints.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Item {
                id: previewBox
                objectName: "previewBox"
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property bool usable: width > 0 && height > 0

                Label {
                    visible: !previewBox.usable
                    anchors.centerIn: parent
                    text: "Preview unavailable"
                    color: "grey"
                }
                PrintPreviewCanvas {
                    id: canvas
                    visible: previewBox.usable
                    anchors.fill: parent
                    widthMm: editor.widthMm
                    heightMm: editor.heightMm
                    sizeName: editor.sizeName
                    margins: editor.drawnMargins
                    dpi: editor.dpi
                    strip: editor.stripPreview
                    safeZone: editor.safeZone
                }
                MarginDragHandles {
                    visible: previewBox.usable
                    anchors.fill: parent
                    widthMm: editor.widthMm
                    heightMm: editor.heightMm
                    margins: editor.drawnMargins
                    linkLeftRight: editor.linkLeftRight
                    linkTopBottom: editor.linkTopBottom
                    onMarginsEdited: (margins) => editor.updateMargins(margins)
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 24
                Row {
                    spacing: 8
                    Label {
                        text: "Preview:"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ButtonGroup { id: previewMode }
                    Repeater {
                        model: ["Normal", "Strip"]
                        delegate: ChoiceChip {
                            required property string modelData
                            required property int index
                            objectName: "preview" + modelData
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            checkable: true
                            checked: (index === 1) === editor.stripPreview
                            ButtonGroup.group: previewMode
                            onClicked: editor.stripPreview = (index === 1)
                        }
                    }
                }
                ChoiceChip {
                    objectName: "safeZoneChip"
                    text: "Safe Zone"
                    checkable: true
                    checked: editor.safeZone
                    onClicked: editor.safeZone = checked
                }
            }

            Divider {}

            RowLayout {
                spacing: 8
                Label { text: "Test Print:" }
                Repeater {
                    model: [[1200, 1800], [1240, 1844], [1280, 1920]]
                    delegate: OutlinedButton {
                        required property var modelData
                        objectName: "testPrint_" + modelData[0] + "x" + modelData[1]
                        text: modelData[0] + "x" + modelData[1]
                        enabled: editor.canTestPrint
                        onClicked: editor.printCalibration(modelData[0], modelData[1])
                    }
                }
            }

            RowLayout {
                visible: editor.statusText.length > 0
                spacing: 8
                BusyIndicator {
                    visible: editor.testPrintRunning
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                    padding: 0
                }
                Label {
                    objectName: "testPrintStatus"
                    text: editor.statusText
                    color: "grey"
                    font.pixelSize: 12
                }
            }
        }

        // The values.
        ScrollView {
            id: controls
            objectName: "controls"
            Layout.preferredWidth: 280
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                objectName: "controlsColumn"
                // A gutter as wide as the scroll bar, which is drawn over the content: the
                // readouts at the rows' ends stay clear of it.
                width: controls.availableWidth - controls.ScrollBar.vertical.width
                spacing: 6

                Heading { text: "Adjust Print Area (pixels)" }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Scale: zoom in/out. X/Y: shift position."
                    color: Theme.secondaryText
                    font.pixelSize: 12
                }
                FieldRow { backend: editor; field: VisualMarginAdjustBackend.Scale; label: "Scale"; name: "scale"; kind: MarginFieldValidator.Pixels }
                FieldRow { backend: editor; field: VisualMarginAdjustBackend.X; label: "X"; name: "x"; kind: MarginFieldValidator.Pixels }
                FieldRow { backend: editor; field: VisualMarginAdjustBackend.Y; label: "Y"; name: "y"; kind: MarginFieldValidator.Pixels }
                Button {
                    objectName: "centerButton"
                    Layout.fillWidth: true
                    text: "Center"
                    font.capitalization: Font.MixedCase
                    onClicked: editor.center()
                }

                Divider {}

                ItemDelegate {
                    objectName: "advancedToggle"
                    Layout.fillWidth: true
                    text: "Advanced (mm)"
                    icon.width: 0
                    onClicked: editor.advancedOpen = !editor.advancedOpen
                    MaterialIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: editor.advancedOpen ? "chevron_left" : "chevron_right"
                        rotation: 90
                        size: 20
                    }
                }

                ColumnLayout {
                    objectName: "advancedSection"
                    visible: editor.advancedOpen
                    Layout.fillWidth: true
                    spacing: 6

                    Heading { text: "Margins" }
                    FieldRow { backend: editor; field: VisualMarginAdjustBackend.Top; label: "Top"; name: "top"; kind: MarginFieldValidator.Margin; readout: editor.marginReadouts[0] }
                    FieldRow { backend: editor; field: VisualMarginAdjustBackend.Bottom; label: "Bottom"; name: "bottom"; kind: MarginFieldValidator.Margin; readout: editor.marginReadouts[1] }
                    FieldRow { backend: editor; field: VisualMarginAdjustBackend.Left; label: "Left"; name: "left"; kind: MarginFieldValidator.Margin; readout: editor.marginReadouts[2] }
                    FieldRow { backend: editor; field: VisualMarginAdjustBackend.Right; label: "Right"; name: "right"; kind: MarginFieldValidator.Margin; readout: editor.marginReadouts[3] }
                    Row {
                        CheckBox {
                            objectName: "linkLeftRight"
                            text: "Link L/R"
                            checked: editor.linkLeftRight
                            onToggled: editor.linkLeftRight = checked
                        }
                        CheckBox {
                            objectName: "linkTopBottom"
                            text: "Link T/B"
                            checked: editor.linkTopBottom
                            onToggled: editor.linkTopBottom = checked
                        }
                    }

                    Divider {}

                    Heading { text: "Image Bleed" }
                    FieldRow { backend: editor; field: VisualMarginAdjustBackend.BleedHorizontal; label: "Horizontal"; name: "bleedHorizontal"; kind: MarginFieldValidator.Signed }
                    FieldRow { backend: editor; field: VisualMarginAdjustBackend.BleedVertical; label: "Vertical"; name: "bleedVertical"; kind: MarginFieldValidator.Signed }
                    Row {
                        spacing: 4
                        CheckBox {
                            objectName: "linkBleed"
                            text: "Link H/V"
                            checked: editor.linkBleed
                            onToggled: editor.linkBleed = checked
                        }
                        OutlinedButton {
                            objectName: "bleedDnp"
                            text: "DNP"
                            onClicked: editor.dnpPreset()
                        }
                        OutlinedButton {
                            objectName: "bleedOff"
                            text: "Off"
                            onClicked: editor.bleedOff()
                        }
                    }

                    ColumnLayout {
                        objectName: "positionOffset"
                        visible: editor.showsOffsets
                        Layout.fillWidth: true
                        spacing: 6
                        Heading { text: "Position Offset" }
                        FieldRow { backend: editor; field: VisualMarginAdjustBackend.OffsetX; label: "X"; name: "offsetX"; kind: MarginFieldValidator.Signed; stepEnabled: editor.canStepOffsets }
                        FieldRow { backend: editor; field: VisualMarginAdjustBackend.OffsetY; label: "Y"; name: "offsetY"; kind: MarginFieldValidator.Signed; stepEnabled: editor.canStepOffsets }
                    }
                }
            }
        }
    }

    // "Reset All" on the left, "Cancel" and "Apply" on the right.
    footer: Pane {
        padding: 8
        leftPadding: 16
        rightPadding: 16
        background: null
        RowLayout {
            anchors.fill: parent
            TextButton {
                objectName: "resetAllButton"
                text: "Reset All"
                onClicked: editor.resetAll()
            }
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: dialog.finish(null)
            }
            TextButton {
                objectName: "applyButton"
                text: "Apply"
                onClicked: dialog.finish(editor.result())
            }
        }
    }
}
