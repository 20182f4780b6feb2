import QtQuick
import QtQuick.Controls
import Velloway

// A round icon button with an optional tooltip.
ToolButton {
    id: button

    property string iconName
    property string tip
    property real iconSize: 22
    property color iconColor: Theme.text

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    contentItem: MaterialIcon {
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
        opacity: button.enabled ? 1 : 0.38
    }
    ToolTip.text: tip
    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.delay: 500
}
