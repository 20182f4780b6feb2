import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A filled button in the primary colour with an icon before its text; while `busy`, a
// small white progress circle stands in place of the icon.
Button {
    id: button

    property string iconName
    property bool busy: false

    highlighted: true
    font.capitalization: Font.MixedCase
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Item {
                visible: button.iconName.length > 0 || button.busy
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                MaterialIcon {
                    anchors.fill: parent
                    visible: !button.busy
                    name: button.iconName
                    size: 18
                    color: label.color
                }
                BusyIndicator {
                    objectName: "busyIndicator"
                    anchors.centerIn: parent
                    visible: button.busy
                    running: visible
                    width: 26
                    height: 26
                    Material.accent: "white"
                }
            }
            Label {
                id: label
                text: button.text
                // Dark on the grey of a disabled button, as Material's own.
                color: button.enabled ? "white" : button.Material.hintTextColor
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
