import QtQuick
import QtQuick.Controls
import Velloway

// A small button of the operations pages: an optional Material icon and a label, outlined,
// or filled in the primary colour.
AbstractButton {
    id: button

    property string iconName
    property bool filled: false
    readonly property color tint: filled ? Theme.textOnPrimary : Theme.primary

    implicitHeight: 36
    implicitWidth: content.implicitWidth + 24
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    font.pixelSize: 14

    background: Rectangle {
        radius: 4
        color: button.filled ? (button.down ? Qt.darker(Theme.primary, 1.15) : Theme.primary)
                             : (button.down || button.hovered ? Qt.rgba(1, 0.53, 0, 0.08) : "transparent")
        border.width: button.filled ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.2)
    }
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon {
                visible: button.iconName.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 18
                color: button.tint
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: button.tint
            }
        }
    }
}
