import QtQuick
import QtQuick.Controls
import Velloway

// One sidebar row: icon and label (the icon alone, with the label as tooltip, while the
// sidebar is collapsed); child rows are smaller and indented.
Item {
    id: row

    required property string icon
    required property string label
    required property bool selected
    required property bool collapsed
    required property bool isChild
    required property bool showBadge
    signal tap()

    readonly property bool hovered: hover.hovered
    readonly property color tint: selected ? Theme.primary : Theme.unselected

    implicitHeight: isChild ? 40 : 44
    implicitWidth: 220

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: 8
        color: row.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 30 / 255)
                            : row.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent"
    }

    Item {
        id: iconBox
        objectName: "sidebarIcon"
        width: glyph.size
        height: glyph.size
        anchors.verticalCenter: parent.verticalCenter
        x: row.collapsed ? (row.width - width) / 2 : 8 + (row.isChild ? 24 : 12)

        MaterialIcon {
            id: glyph
            name: row.icon
            size: row.isChild ? 18 : 20
            color: row.tint
        }
        Rectangle {
            objectName: "badge"
            visible: row.showBadge
            width: 8
            height: 8
            radius: 4
            color: Theme.error
            x: parent.width - 6
            y: -2
        }
    }

    Label {
        objectName: "sidebarLabel"
        visible: !row.collapsed
        anchors.left: iconBox.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 8 + (row.isChild ? 24 : 12)
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: row.isChild ? 13 : 14
        font.weight: row.selected ? Font.DemiBold : Font.Medium
        color: row.tint
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: row.tap() }

    ToolTip.text: label
    ToolTip.visible: collapsed && hovered
    ToolTip.delay: 500
}
