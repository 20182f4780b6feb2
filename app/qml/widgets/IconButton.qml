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
    // A press hides the tip until the pointer comes back: what the press opens (a dialog
    // over the button) keeps the button hovered, and the tip would stay over it.
    property bool tipDismissed: false
    onPressed: tipDismissed = true
    onHoveredChanged: if (!hovered) tipDismissed = false

    ToolTip.text: tip
    ToolTip.visible: tip.length > 0 && hovered && !tipDismissed
    ToolTip.delay: 500
}
