import QtQuick
import QtQuick.Controls
import Velloway

// What a layer box shows, centred in the box; sample values stand where each printed pass
// has its own (the QR link and code, the time). Any type the designer does not know is
// previewed as text.
Item {
    id: preview

    required property PassDesignerBackend designer
    required property string kind
    property string label
    property string text
    property real fontSize: 0.04
    property color layerColor: "black"
    property string fontFamily: "Arial"
    property string imageSource
    property string qrText
    property string qrErrorCorrection: "M"

    readonly property real pixelSize: designer.pixelSize(fontSize, designer.canvasHeight)

    Rectangle {
        objectName: "qrPreview"
        visible: preview.kind === "qr-group"
        readonly property real side: Math.min(preview.width, preview.height)
        anchors.centerIn: parent
        width: side
        height: side
        color: "white"
        Image {
            anchors.fill: parent
            visible: parent.visible && parent.side >= 1
            source: visible ? PassQr.url(preview.qrText, preview.qrErrorCorrection) : ""
            sourceSize: Qt.size(Math.max(16, Math.ceil(parent.side)), Math.max(16, Math.ceil(parent.side)))
            smooth: false
            fillMode: Image.PreserveAspectFit
        }
    }

    Rectangle {
        objectName: "shapePreview"
        visible: preview.kind === "shape"
        anchors.fill: parent
        color: preview.layerColor
    }

    Item {
        visible: preview.kind === "image"
        anchors.fill: parent
        Image {
            id: picture
            objectName: "imagePreview"
            anchors.fill: parent
            source: preview.kind === "image" ? preview.imageSource : ""
            sourceSize: Qt.size(Math.max(1, Math.ceil(width)), Math.max(1, Math.ceil(height)))
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
        }
        Rectangle {
            objectName: "imagePlaceholder"
            anchors.fill: parent
            visible: picture.status !== Image.Ready
            color: "#EEEEEE"
            radius: 4
            border.width: 1
            border.color: "#9E9E9E"
            Label {
                anchors.centerIn: parent
                text: "Image"
                color: "#757575"
            }
        }
    }

    Rectangle {
        visible: preview.kind === "paid-badge"
        anchors.centerIn: parent
        width: badgeText.implicitWidth + 12
        height: badgeText.implicitHeight + 4
        radius: 3
        color: "transparent"
        border.width: 1
        border.color: preview.layerColor
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: preview.designer.defaultPaid ? "PAID" : "UNPAID"
            font.bold: true
            font.family: preview.designer.previewFamily(preview.fontFamily)
            font.pixelSize: preview.pixelSize
            color: preview.layerColor
        }
    }

    Text {
        visible: preview.kind === "timestamp"
        anchors.centerIn: parent
        text: preview.designer.sampleTimestamp
        font.family: preview.designer.previewFamily(preview.fontFamily)
        font.pixelSize: preview.pixelSize
        color: preview.layerColor
    }

    // On the stand-in canvas (no size chosen yet) a text wider than the pass shrinks to fit
    // it; on a chosen size it shows at its size, past the edges if it runs past them.
    Text {
        objectName: "textPreview"
        visible: preview.kind === "text"
        anchors.centerIn: parent
        // Centred on the box; a line wider than this runs past both of its sides alike.
        width: preview.designer.canvasWidth
        fontSizeMode: preview.designer.standInCanvas ? Text.HorizontalFit : Text.FixedSize
        minimumPixelSize: 6
        horizontalAlignment: Text.AlignHCenter
        text: preview.text.length > 0 ? preview.text : preview.label
        font.italic: preview.text.length === 0
        font.family: preview.designer.previewFamily(preview.fontFamily)
        font.pixelSize: preview.pixelSize
        color: preview.layerColor
    }
}
