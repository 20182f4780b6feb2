import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The controls of the selected layer, or of the selected QR layer's caption.
ColumnLayout {
    id: panel

    required property PassDesignerBackend designer
    readonly property var selection: designer.selection
    readonly property string layerId: selection.id || ""
    readonly property string kind: selection.panel || ""
    readonly property bool caption: selection.caption === true

    objectName: "propertyPanel"
    spacing: 8

    Label {
        objectName: "propertyHeader"
        Layout.fillWidth: true
        text: panel.selection.header || ""
        font.bold: true
        elide: Text.ElideRight
    }

    // Text fields keep their own editing text per layer and field while the designer is
    // open, so they are made anew for each selected layer.
    component KeyedField: TextField {
        required property PassDesignerBackend designer
        required property string key
        text: designer.textState(key)
        onTextEdited: designer.setTextState(key, text)
    }

    Loader {
        // Hidden when inactive: an emptied loader keeps its last height in the layout.
        visible: active
        Layout.fillWidth: true
        active: panel.layerId.length > 0 && !panel.caption
        sourceComponent: KeyedField {
            objectName: "labelField"
            designer: panel.designer
            key: panel.layerId + "-label"
            placeholderText: "Label"
        }
    }
    Loader {
        visible: active
        Layout.fillWidth: true
        active: panel.kind === "text"
        sourceComponent: TextArea {
            objectName: "textField"
            placeholderText: "Text"
            wrapMode: TextEdit.Wrap
            implicitHeight: Math.max(64, contentHeight + 16)
            text: panel.designer.textState(panel.layerId + "-text")
            onTextChanged: if (activeFocus) panel.designer.setTextState(panel.layerId + "-text", text)
        }
    }

    // QR: mode, static address, error correction.
    ColumnLayout {
        visible: panel.kind === "qr"
        Layout.fillWidth: true
        RowLayout {
            Label { text: "Mode:" }
            Repeater {
                model: [{ text: "Variable", value: "variable" }, { text: "Static", value: "static" }]
                delegate: ChoiceChip {
                    required property var modelData
                    objectName: "qrMode-" + modelData.value
                    text: modelData.text
                    checked: panel.selection.qrMode === modelData.value
                    onClicked: panel.designer.setQrMode(modelData.value)
                }
            }
        }
        Loader {
            visible: active
            Layout.fillWidth: true
            active: panel.kind === "qr" && panel.selection.qrMode === "static"
            sourceComponent: KeyedField {
                objectName: "staticUrlField"
                designer: panel.designer
                key: panel.layerId + "-url"
                placeholderText: "Static URL"
            }
        }
        Label { text: "Error Correction" }
        ComboBox {
            objectName: "errorCorrectionField"
            Layout.fillWidth: true
            model: [
                { text: "L — Low", value: "L" }, { text: "M — Medium", value: "M" },
                { text: "Q — Quartile", value: "Q" }, { text: "H — High", value: "H" }
            ]
            textRole: "text"
            valueRole: "value"
            currentIndex: indexOfValue(panel.selection.errorCorrection || "M")
            onActivated: panel.designer.setErrorCorrection(currentValue)
        }
    }

    // Size and font of texts, badge, time and caption.
    RowLayout {
        visible: panel.kind === "text" || panel.kind === "styledText"
        Label { text: "Size:" }
        Slider {
            objectName: "fontSizeSlider"
            Layout.fillWidth: true
            from: 0.01
            to: 0.12
            stepSize: 0.005
            snapMode: Slider.SnapAlways
            value: panel.selection.fontSize || 0.04
            onMoved: panel.designer.setFontSize(value)
        }
        Label { text: panel.selection.fontSizeText || "" }
    }
    ComboBox {
        objectName: "fontField"
        visible: panel.kind === "text" || panel.kind === "styledText"
        Layout.fillWidth: true
        model: panel.designer.fontFamilies
        currentIndex: Math.max(0, panel.designer.fontFamilies.indexOf(panel.selection.fontFamily || "Arial"))
        delegate: ItemDelegate {
            required property string modelData
            width: ListView.view ? ListView.view.width : implicitWidth
            text: modelData
            font.family: panel.designer.previewFamily(modelData)
        }
        onActivated: panel.designer.setFontFamily(currentText)
    }

    // Colour of texts, shapes, badge, time and caption.
    RowLayout {
        visible: panel.kind === "text" || panel.kind === "styledText" || panel.kind === "shape"
        Label { text: "Color: " }
        ColorSwatch {
            objectName: "colorSwatch"
            swatchColor: panel.selection.color || "black"
            onPicked: panel.designer.pickColor()
        }
        Label {
            objectName: "colorHex"
            text: panel.selection.colorHex || ""
            font.family: "monospace"
        }
    }
    RowLayout {
        visible: panel.kind === "shape"
        Label { text: "Opacity:" }
        Slider {
            objectName: "opacitySlider"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: panel.selection.opacity === undefined ? 1 : panel.selection.opacity
            onMoved: panel.designer.setOpacity(value)
        }
        Label { text: panel.selection.opacityText || "" }
    }

    Button {
        objectName: "imageButton"
        visible: panel.kind === "image"
        text: panel.selection.hasImage ? "Change" : "Choose Image"
        font.capitalization: Font.MixedCase
        onClicked: panel.designer.chooseImage()
    }
}
