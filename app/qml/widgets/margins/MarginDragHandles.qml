import QtQuick
import Velloway

// Grab bands over the preview's four margin lines. Dragging one moves that margin (and
// its partner when linked) and reports the new margins at every pointer move; the editor
// stores them and hands them back, so the bands follow the pointer.
Item {
    id: handles

    objectName: "MarginDragHandles"

    property real widthMm: 0
    property real heightMm: 0
    property var margins: ({})
    property bool linkLeftRight: true
    property bool linkTopBottom: true

    // The margins (JSON) after a pointer move of a drag that started on a band.
    signal marginsEdited(var margins)

    // -1 for none; else 0 top, 1 bottom, 2 left, 3 right.
    property int activeEdge: -1
    property int hoveredEdge: -1
    readonly property int cursorEdge: activeEdge >= 0 ? activeEdge : hoveredEdge
    readonly property color blue: "#2196F3"

    PreviewGeometry {
        id: geometry
        boxWidth: handles.width
        boxHeight: handles.height
        widthMm: handles.widthMm
        heightMm: handles.heightMm
        margins: handles.margins
    }

    // Stacked top, bottom, left, right: a later band lies over an earlier one.
    Repeater {
        model: 4
        delegate: Rectangle {
            id: band
            required property int index
            readonly property rect area: geometry.bands[index]
            readonly property bool active: handles.activeEdge === index
            readonly property bool hovered: handles.hoveredEdge === index
            objectName: ["topBand", "bottomBand", "leftBand", "rightBand"][index]
            x: area.x
            y: area.y
            width: area.width
            height: area.height
            radius: 2
            color: active ? Qt.rgba(0.13, 0.59, 0.95, 0.4) : hovered ? Qt.rgba(0.13, 0.59, 0.95, 0.2) : "transparent"
            border.width: active || hovered ? 2 : 0
            border.color: handles.blue

            Rectangle {
                objectName: "indicator"
                visible: band.active || band.hovered
                anchors.centerIn: parent
                width: band.index < 2 ? 40 : 6
                height: band.index < 2 ? 6 : 40
                radius: 3
                color: handles.blue
            }

            HoverHandler {
                onHoveredChanged: {
                    if (hovered)
                        handles.hoveredEdge = band.index
                    else if (handles.hoveredEdge === band.index)
                        handles.hoveredEdge = -1
                }
            }
        }
    }

    HoverHandler {
        objectName: "cursorHover"
        cursorShape: handles.cursorEdge === 0 || handles.cursorEdge === 1 ? Qt.SizeVerCursor
                   : handles.cursorEdge >= 2 ? Qt.SizeHorCursor : Qt.ArrowCursor
    }

    // A drag that starts on a band takes that edge; one outside the bands changes nothing.
    function _onPanStart(x, y) {
        activeEdge = geometry.hitTestEdge(x, y)
    }
    function _onPanUpdate(dx, dy) {
        if (activeEdge < 0 || (dx === 0 && dy === 0))
            return
        marginsEdited(geometry.newMargins(activeEdge, dx, dy, linkLeftRight, linkTopBottom))
    }
    function _onPanEnd() {
        activeEdge = -1
    }

    DragHandler {
        objectName: "marginDrag"
        target: null
        cursorShape: handles.cursorEdge === 0 || handles.cursorEdge === 1 ? Qt.SizeVerCursor
                   : handles.cursorEdge >= 2 ? Qt.SizeHorCursor : Qt.ArrowCursor
        // Where the previous move ended, in the drag's own translation.
        property real lastX: 0
        property real lastY: 0

        onActiveChanged: {
            if (active) {
                lastX = 0
                lastY = 0
                handles._onPanStart(centroid.pressPosition.x, centroid.pressPosition.y)
            } else {
                handles._onPanEnd()
            }
        }
        onActiveTranslationChanged: {
            if (!active)
                return
            const dx = activeTranslation.x - lastX
            const dy = activeTranslation.y - lastY
            lastX = activeTranslation.x
            lastY = activeTranslation.y
            handles._onPanUpdate(dx, dy)
        }
    }
}
