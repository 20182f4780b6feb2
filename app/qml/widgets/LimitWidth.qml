import QtQuick
import QtQuick.Window

// Shows its content centred, no wider than a maximum width: with Scale the window's width
// times `factor`, with Pixels `factor` itself. The content is laid out in the capped
// width (children use parent.width).
Item {
    id: limit

    enum LimitKind { Scale, Pixels }

    property real factor: 0.9166667
    property int kind: LimitWidth.Scale
    default property alias content: frame.data
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property real maximumWidth: kind === LimitWidth.Scale ? windowWidth * factor : factor
    readonly property real contentWidth: frame.width

    implicitHeight: frame.childrenRect.y + frame.childrenRect.height

    Item {
        id: frame
        width: Math.min(limit.width, limit.maximumWidth)
        height: limit.height
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
