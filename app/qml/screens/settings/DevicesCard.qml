import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The devices card: discovery on or paused, the avahi notice, the devices with their
// enable boxes, the status lines and the notifications switch. Everything follows the
// devices controller through the page backend.
Card {
    id: card

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "_DevicesCard"

    DevicesPageBackend {
        id: backend
        scope: card.scope
    }

    component ThinDivider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.dividerLine
    }

    ColumnLayout {
        width: parent.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            MaterialIcon {
                name: "devices"
                color: Theme.primary
            }
            Label {
                text: "Devices"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "discoveryButton"
                iconName: backend.discoveryScheduled ? "pause" : "play_arrow"
                tip: backend.discoveryScheduled ? "Pause discovery" : "Start discovery"
                onClicked: backend.toggleDiscovery()
            }
            IconButton {
                objectName: "addDeviceButton"
                iconName: "add"
                tip: "Add device manually"
                onClicked: backend.addDeviceManually()
            }
        }

        ThinDivider {}

        // Shown once the start-up check found no avahi daemon or no dns-sd command.
        Rectangle {
            objectName: "avahiNotice"
            Layout.fillWidth: true
            visible: !backend.bonjourAvailable
            implicitHeight: notice.implicitHeight + 24
            radius: 8
            color: "#FFF8E1"
            border.color: "#FFB300"

            RowLayout {
                id: notice
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                MaterialIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "warning"
                    color: "#FF8F00"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        text: "The Avahi daemon is required for automatic device discovery."
                        font.bold: true
                        wrapMode: Text.Wrap
                        color: Theme.text
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Install and start avahi-daemon (sudo apt install avahi-daemon), then restart Velloway."
                        wrapMode: Text.Wrap
                        color: Theme.text
                    }
                    Row {
                        spacing: 8
                        NetworkActionButton {
                            objectName: "avahiProjectButton"
                            text: "Avahi"
                            iconName: "language"
                            onClicked: backend.openAddress(backend.avahiProjectUrl)
                        }
                        NetworkActionButton {
                            objectName: "avahiPackageButton"
                            text: "Debian Package"
                            iconName: "download"
                            onClicked: backend.openAddress(backend.avahiPackageUrl)
                        }
                    }
                }
            }
        }

        // No device yet.
        ColumnLayout {
            objectName: "noDevices"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            visible: !backend.devices || backend.devices.count === 0
            spacing: 4
            MaterialIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "devices"
                size: 64
                color: "#BDBDBD"
            }
            // Texts as wide as the card, centred in it: a column of narrower ones cannot
            // grow, and would stand at the card's left.
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "No Devices Found"
                font.pixelSize: 16
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Devices will appear when connected"
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }

        // One row per device, in the controller's order; the page scrolls, not the list.
        Column {
            objectName: "deviceList"
            Layout.fillWidth: true
            visible: !!backend.devices && backend.devices.count > 0

            Repeater {
                model: backend.devices
                delegate: Column {
                    id: row
                    required property int index
                    // deviceId, name, enabled, connectionKind ("USB", "Ethernet", "Wi-Fi")
                    required property var model
                    objectName: "deviceRow"
                    width: parent.width

                    Rectangle {
                        visible: row.index > 0
                        width: parent.width
                        height: 1
                        color: Theme.dividerLine
                    }
                    RowLayout {
                        width: parent.width
                        height: 48
                        spacing: 12
                        MaterialIcon {
                            objectName: "connectionIcon"
                            Layout.leftMargin: 4
                            name: row.model.connectionKind === "USB" ? "usb" : row.model.connectionKind === "Ethernet" ? "cable" : "wifi"
                            color: Theme.mutedIcon
                        }
                        Label {
                            objectName: "deviceName"
                            Layout.fillWidth: true
                            text: row.model.name
                            elide: Text.ElideRight
                            color: Theme.text
                        }
                        CheckBox {
                            objectName: "deviceEnabled"
                            checked: row.model.enabled
                            onToggled: backend.setDeviceEnabled(row.model.deviceId, checked)
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            ProgressBar {
                objectName: "discoveryProgress"
                Layout.fillWidth: true
                Layout.bottomMargin: 6
                visible: backend.discoveryScheduled
                indeterminate: true
            }
            Label {
                text: "Connect via USB, WiFi, or Ethernet"
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            Label {
                text: "Check devices to enable printing from them"
                font.pixelSize: 12
                color: Qt.rgba(0, 0, 0, 0.45)
            }
        }

        ThinDivider {}

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "Show Notifications"
                    font.pixelSize: 15
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: "Notify each time a device connects or disconnects"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            Switch {
                objectName: "notificationsSwitch"
                checked: backend.showNotifications
                onToggled: backend.setShowNotifications(checked)
            }
        }
    }
}
