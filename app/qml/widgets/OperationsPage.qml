import QtQuick
import QtQuick.Controls
import Velloway

// The frame of the operations pages (printers, devices, set-up and health, events): a
// vertically scrolling page, 24 left and right and 16 above and below, its content capped
// at 11/12 of the window's width and stretched to that width. Content goes in a column.
Flickable {
    id: page

    default property alias content: column.data
    property alias spacing: column.spacing

    clip: true
    contentWidth: width
    contentHeight: limit.implicitHeight + 32
    boundsBehavior: Flickable.DragAndOvershootBounds
    ScrollBar.vertical: ScrollBar {}

    LimitWidth {
        id: limit
        x: 24
        y: 16
        width: page.width - 48
        kind: LimitWidth.Scale
        factor: 0.9166667

        Column {
            id: column
            width: parent.width
            spacing: 0
        }
    }
}
