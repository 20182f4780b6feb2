import QtQuick
import Velloway

// The print as a box with a photo placeholder and the QR square where the print road puts
// it. Only the square takes drags; each movement is reported to the editor, which keeps the
// square on the print.
Item {
    id: canvas

    required property QrPlacementEditorBackend editor
    readonly property rect square: editor ? editor.square(width, height, editor.current) : Qt.rect(0, 0, 0, 0)

    objectName: "_DraggableQrCanvas"

    // The photo placeholder: a diagonal grey gradient, a thin grey border, a picture icon.
    Item {
        objectName: "photoPlaceholder"
        anchors.fill: parent
        clip: true

        readonly property real diagonal: Math.sqrt(width * width + height * height)

        Rectangle {
            width: parent.diagonal
            height: parent.diagonal
            anchors.centerIn: parent
            rotation: Math.atan2(canvas.height, canvas.width) * 180 / Math.PI
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#EEEEEE" }
                GradientStop { position: 1; color: "#BDBDBD" }
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 1
            border.color: "#9E9E9E"
        }
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: "image"
        size: 48
        color: "#9E9E9E"
    }

    Rectangle {
        id: qrSquare

        objectName: "qrSquare"
        x: canvas.square.x
        y: canvas.square.y
        width: canvas.square.width
        height: canvas.square.height
        color: "white"
        border.width: 2
        border.color: Theme.primary

        QrPlaceholderPainter {
            objectName: "_QrPlaceholderPainter"
            anchors.fill: parent
            anchors.margins: 2
            color: Qt.rgba(0, 0, 0, 200 / 255)
        }

        MouseArea {
            id: dragArea

            // Where the square stood and where the press was, in canvas units.
            property point startTopLeft
            property point pressAt

            objectName: "qrDragArea"
            anchors.fill: parent
            cursorShape: Qt.SizeAllCursor
            preventStealing: true
            onPressed: mouse => {
                startTopLeft = Qt.point(qrSquare.x, qrSquare.y)
                pressAt = mapToItem(canvas, mouse.x, mouse.y)
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const at = mapToItem(canvas, mouse.x, mouse.y)
                canvas.editor.dragSquareTo(canvas.width, canvas.height,
                                           startTopLeft.x + at.x - pressAt.x, startTopLeft.y + at.y - pressAt.y)
            }
        }
    }
}
