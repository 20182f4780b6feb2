import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "QR Code on Prints": the switch, and while it is on, what the code links to, when it is
// added and where it sits. Every change replaces the configuration by a copy.
Card {
    id: card

    required property SettingsPageBackend backend

    objectName: "qrCard"

    Column {
        width: card.availableWidth
        spacing: 12

        SettingRow {
            width: parent.width
            iconName: "qr_code_2"
            title: "QR Code on Prints"
            line: "Composite a QR code on every printed photo so guests can scan it for the digital copy."
            Switch {
                objectName: "qrSwitch"
                checked: card.backend.qrEnabled
                onToggled: card.backend.setQrEnabled(checked)
            }
        }

        Column {
            objectName: "qrRows"
            visible: card.backend.qrEnabled
            width: parent.width
            spacing: 12

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.dividerLine
            }
            SettingRow {
                width: parent.width
                title: "QR links to"
                line: card.backend.qrLinkLine
                ComboBox {
                    objectName: "qrLinkChoice"
                    width: 170
                    model: ["Photo URL", "Event Gallery"]
                    currentIndex: card.backend.qrLinkTypeIndex
                    onActivated: index => card.backend.setQrLinkTypeIndex(index)
                }
            }
            SettingRow {
                width: parent.width
                title: "When to include"
                line: card.backend.qrModeLine
                ComboBox {
                    objectName: "qrModeChoice"
                    width: 170
                    model: ["All prints", "Ask each time"]
                    currentIndex: card.backend.qrModeIndex
                    onActivated: index => card.backend.setQrModeIndex(index)
                }
            }
            SettingRow {
                width: parent.width
                title: "Placement"
                line: card.backend.placementSummary
                Button {
                    objectName: "customizePlacementButton"
                    text: "Customize"
                    flat: true
                    font.capitalization: Font.MixedCase
                    Material.foreground: Theme.primary
                    onClicked: card.backend.customizePlacement()
                }
            }
        }
    }
}
