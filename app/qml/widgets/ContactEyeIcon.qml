import QtQuick
import QtQuick.Controls
import Velloway

// A guest's phone numbers and e-mail addresses behind an eye icon, in debug mode only.
Item {
    id: eye

    property var phones: []
    property var emails: []
    property real iconSize: 18
    // The print controller's debug mode.
    property bool debugMode: false
    readonly property string tooltip: Formatting.contactTooltip(phones, emails)

    visible: debugMode && (phones.length > 0 || emails.length > 0)
    implicitWidth: iconSize
    implicitHeight: iconSize

    MaterialIcon {
        anchors.fill: parent
        name: "visibility"
        size: eye.iconSize
        color: Qt.rgba(0, 0, 0, 0.54)
    }
    HoverHandler { id: hover }

    ToolTip {
        objectName: "contactTooltip"
        y: -implicitHeight - 4
        visible: hover.hovered
        delay: 200
        timeout: 5000
        text: eye.tooltip
    }
}
