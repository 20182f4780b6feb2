import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// What to set on the iPad for the direct link: drawn boxes only, nothing to tick.
Rectangle {
    id: checklist

    objectName: "_IpadChecklist"
    radius: 6
    color: "#F5F5F5"
    implicitHeight: lines.implicitHeight + 24

    ColumnLayout {
        id: lines
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        Label {
            text: "iPad-side checklist"
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Repeater {
            model: [
                "Open Settings \u2192 Ethernet \u2192 tap the connection \u2192 set IP to Manual, address 192.168.50.2, subnet 255.255.255.0.",
                "Open Settings \u2192 Privacy & Security \u2192 Local Network \u2192 enable the Orvella app.",
                "Launch the Orvella app and keep it in the foreground."
            ]
            delegate: RowLayout {
                required property string modelData
                Layout.fillWidth: true
                spacing: 8
                MaterialIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "check_box_outline_blank"
                    size: 20
                    color: Theme.mutedIcon
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.Wrap
                    color: Theme.text
                }
            }
        }
    }
}
