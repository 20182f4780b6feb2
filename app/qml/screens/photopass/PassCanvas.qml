import QtQuick
import QtQuick.Controls
import Velloway

// The pass as the designer previews it: background colour and picture, the guides, then
// every visible layer's box in drawing order, each QR layer followed by its caption, and
// over them all the selected box's handles. Boxes are not clipped to the pass.
Item {
    id: canvas

    required property PassDesignerBackend designer

    objectName: "passCanvas"
    width: designer.canvasWidth
    height: designer.canvasHeight

    // A soft shadow under the pass.
    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            x: -index - 1
            y: index + 1
            width: canvas.width + 2 * (index + 1)
            height: canvas.height + (index + 1)
            radius: index + 2
            color: Qt.rgba(0, 0, 0, 0.06)
        }
    }
    Rectangle {
        objectName: "passBackground"
        anchors.fill: parent
        color: canvas.designer.backgroundColor
        border.width: 1
        border.color: "#BDBDBD"
    }
    Image {
        objectName: "passBackgroundImage"
        anchors.fill: parent
        anchors.margins: 1
        visible: source.toString().length > 0 && status === Image.Ready
        source: canvas.designer.backgroundSource
        // Decoded at the canvas's size, cropped to cover it.
        sourceSize: Qt.size(Math.ceil(width), Math.ceil(height))
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        clip: true
    }
    PassGuides {
        anchors.fill: parent
        visible: canvas.designer.showGuides
    }

    Repeater {
        model: canvas.designer.layers
        delegate: Item {
            id: entry

            required property string layerId
            required property string previewKind
            required property bool layerVisible
            required property bool selected
            required property bool captionSelected
            required property real boxX
            required property real boxY
            required property real boxWidth
            required property real boxHeight
            required property real boxRotation
            required property real cidX
            required property real cidY
            required property real cidWidth
            required property real cidHeight
            required property real cidRotation
            required property bool cidVisible
            required property real cidFontSize
            required property color cidColor
            required property string cidFontFamily
            required property string captionText
            required property string label
            required property string text
            required property real fontSize
            required property color layerColor
            required property string fontFamily
            required property string imageSource
            required property string qrText
            required property string qrErrorCorrection

            objectName: "layerEntry-" + layerId
            width: canvas.width
            height: canvas.height

            // Boxes are found by their entry ("layerEntry-<id>"): first the layer's, then
            // its caption's.
            TransformableLayer {
                visible: entry.layerVisible
                enabled: visible
                canvasWidth: canvas.width
                canvasHeight: canvas.height
                inputX: entry.boxX * canvas.width
                inputY: entry.boxY * canvas.height
                inputWidth: entry.boxWidth * canvas.width
                inputHeight: entry.boxHeight * canvas.height
                inputRotation: entry.boxRotation
                selected: entry.selected
                handleColor: "#1E88E5"
                handleParent: handleLayer
                onTapped: canvas.designer.select(entry.layerId, "")
                onReported: (x, y, w, h, r) => canvas.designer.setLayerBox(entry.layerId, false, x, y, w, h, r)

                LayerPreview {
                    anchors.fill: parent
                    designer: canvas.designer
                    kind: entry.previewKind
                    label: entry.label
                    text: entry.text
                    fontSize: entry.fontSize
                    layerColor: entry.layerColor
                    fontFamily: entry.fontFamily
                    imageSource: entry.imageSource
                    qrText: entry.qrText
                    qrErrorCorrection: entry.qrErrorCorrection
                }
            }

            // A QR layer's pass-code caption; hidden with its layer.
            TransformableLayer {
                visible: entry.layerVisible && entry.previewKind === "qr-group" && entry.cidVisible
                enabled: visible
                canvasWidth: canvas.width
                canvasHeight: canvas.height
                inputX: entry.cidX * canvas.width
                inputY: entry.cidY * canvas.height
                inputWidth: entry.cidWidth * canvas.width
                inputHeight: entry.cidHeight * canvas.height
                inputRotation: entry.cidRotation
                selected: entry.captionSelected
                handleColor: "#43A047"
                handleParent: handleLayer
                onTapped: canvas.designer.select(entry.layerId, "cid")
                onReported: (x, y, w, h, r) => canvas.designer.setLayerBox(entry.layerId, true, x, y, w, h, r)

                Text {
                    anchors.centerIn: parent
                    text: entry.captionText
                    color: entry.cidColor
                    font.family: canvas.designer.previewFamily(entry.cidFontFamily)
                    font.bold: true
                    font.letterSpacing: 3
                    font.pixelSize: canvas.designer.pixelSize(entry.cidFontSize, canvas.height)
                }
            }
        }
    }

    // The selected box's handles, above every box: a handle under another layer's box
    // still takes the press.
    Item {
        id: handleLayer
        objectName: "handleLayer"
        anchors.fill: parent
    }
}
