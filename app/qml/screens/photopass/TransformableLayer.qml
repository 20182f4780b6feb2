import QtQuick
import Velloway

// One box on the photo pass canvas: a layer, or the pass-code caption of a QR layer. The
// content turns with its frame; taps and drags land on the unturned rectangle; while
// selected, four corner handles resize it and the orange handle turns it. It covers the
// canvas but takes pointer input only on its hit area and handles. The handles stand in
// `handleParent` (an item over every box of the canvas, at the canvas's own place), so a
// selected box's handles take the press also where another box lies over them.
Item {
    id: layerBox

    required property real canvasWidth
    required property real canvasHeight
    // The box from the design, in canvas pixels; rotation in radians.
    required property real inputX
    required property real inputY
    required property real inputWidth
    required property real inputHeight
    required property real inputRotation
    property bool selected: false
    property color handleColor: "#1E88E5"
    // Where the handles stand: an item at the canvas's place, above every box.
    property Item handleParent: layerBox
    // The preview drawn inside the box.
    default property alias content: frame.data

    signal tapped()
    // After every drag step: fractions of the canvas and the rotation.
    signal reported(real x, real y, real width, real height, real rotation)

    objectName: "_TransformableLayer"
    width: canvasWidth
    height: canvasHeight

    LayerBoxState {
        id: box
        canvasWidth: layerBox.canvasWidth
        canvasHeight: layerBox.canvasHeight
        inputX: layerBox.inputX
        inputY: layerBox.inputY
        inputWidth: layerBox.inputWidth
        inputHeight: layerBox.inputHeight
        inputRotation: layerBox.inputRotation
        onReported: (x, y, w, h, r) => layerBox.reported(x, y, w, h, r)
    }

    Item {
        id: frame
        objectName: "layerFrame"
        x: box.boxX
        y: box.boxY
        width: box.boxWidth
        height: box.boxHeight
        rotation: box.boxDegrees

        Rectangle {
            anchors.fill: parent
            z: 1
            visible: layerBox.selected
            color: "transparent"
            border.width: 1.5
            border.color: layerBox.handleColor
        }
    }

    // Movement since the last pointer update, taken in scene coordinates (the canvas is not
    // scaled, so they are canvas pixels), whatever the pressed item has done to its own
    // position meanwhile.
    component DragArea: MouseArea {
        property point last
        property bool dragged: false
        signal step(real dx, real dy)
        onPressed: (mouse) => {
            last = mapToItem(null, mouse.x, mouse.y)
            dragged = false
        }
        onPositionChanged: (mouse) => {
            const p = mapToItem(null, mouse.x, mouse.y)
            const dx = p.x - last.x
            const dy = p.y - last.y
            if (dx === 0 && dy === 0)
                return
            dragged = true
            last = p
            step(dx, dy)
        }
    }

    DragArea {
        id: hitArea
        objectName: "layerHitArea"
        x: box.boxX
        y: box.boxY
        width: box.boxWidth
        height: box.boxHeight
        onStep: (dx, dy) => box.move(dx, dy)
        // A drag moves the box without selecting it.
        onClicked: if (!dragged) layerBox.tapped()
    }

    // The handles, in the canvas's frame (the box covers the canvas from its top-left).
    Item {
        objectName: "layerHandles"
        parent: layerBox.handleParent
        x: 0
        y: 0
        width: layerBox.width
        height: layerBox.height
        visible: layerBox.visible && layerBox.selected
        enabled: layerBox.enabled

        Repeater {
            model: layerBox.selected ? 4 : 0
            delegate: Rectangle {
                id: cornerHandle
                required property int index
                readonly property point centre: [box.topLeft, box.topRight, box.bottomLeft, box.bottomRight][index]
                objectName: "cornerHandle" + index
                x: centre.x - width / 2
                y: centre.y - height / 2
                width: 14
                height: 14
                radius: 7
                color: layerBox.handleColor
                border.width: 1.5
                border.color: "white"

                DragArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onStep: (dx, dy) => box.resize(cornerHandle.index, dx, dy)
                }
            }
        }

        Rectangle {
            objectName: "rotationHandle"
            visible: layerBox.selected
            x: box.rotationPoint.x - width / 2
            y: box.rotationPoint.y - height / 2
            width: 16
            height: 16
            radius: 8
            color: "#FF9800"
            border.width: 1.5
            border.color: "white"

            MaterialIcon {
                anchors.centerIn: parent
                name: "rotate_right"
                size: 12
                color: "white"
            }
            DragArea {
                anchors.fill: parent
                anchors.margins: -4
                enabled: parent.visible
                onStep: (dx, dy) => box.rotate(dx)
            }
        }
    }
}
