import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A flat button framed by a thin line, with an optional icon before its text, in `color`.
Button {
    id: button

    property string iconName
    property color color: Theme.primary

    flat: true
    font.capitalization: Font.MixedCase
    Material.foreground: color
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon {
                visible: button.iconName.length > 0
                name: button.iconName
                size: 18
                color: button.color
                opacity: button.enabled ? 1 : 0.38
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: button.text
                color: button.color
                opacity: button.enabled ? 1 : 0.38
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        implicitHeight: 36
        implicitWidth: 64
        y: (button.height - height) / 2
        height: Math.max(36, button.height - 12)
        width: button.width
        radius: 4
        color: button.down ? Qt.rgba(button.color.r, button.color.g, button.color.b, 0.12) : "transparent"
        border.width: 1
        border.color: Qt.rgba(button.color.r, button.color.g, button.color.b, button.enabled ? 0.5 : 0.2)
    }
}
