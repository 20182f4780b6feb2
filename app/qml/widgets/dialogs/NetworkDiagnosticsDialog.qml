import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Network Diagnostics": what capture-device discovery sees, live (avahi, the firewall zone,
// the last passes, the devices, the adapters), with tips, a retry, a report for the
// clipboard and the way to the firewall help. It starts no work by itself; a click outside
// closes it.
ServiceDialog {
    id: dialog

    required property AppScope scope
    readonly property var devices: backend.controller
    // The "Network Interfaces" section; closed when the dialog opens.
    property bool interfacesExpanded: false

    objectName: "networkDiagnosticsDialog"
    width: Math.min(560, windowWidth - 48)

    NetworkDiagnosticsBackend {
        id: backend
        scope: dialog.scope
    }

    readonly property var kindColours: ({ "USB": "#4CAF50", "Ethernet": "#FF9800", "Wi-Fi": "#2196F3" })
    readonly property var kindIcons: ({ "USB": "usb", "Ethernet": "cable", "Wi-Fi": "wifi" })

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 14 }
        MaterialIcon {
            name: "network_check"
            color: Theme.primary
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.bottomMargin: 8
            text: "Network Diagnostics"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.text
        }
        IconButton {
            objectName: "refreshButton"
            Layout.topMargin: 12
            iconName: "refresh"
            tip: "Refresh"
            onClicked: backend.refresh()
        }
        Item { implicitWidth: 8 }
    }

    component Heading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 4
        font.bold: true
        font.pixelSize: 15
        color: Theme.text
    }

    component Badge: Rectangle {
        property alias text: badgeLabel.text
        property color tint: Theme.primary
        implicitWidth: badgeLabel.implicitWidth + 12
        implicitHeight: badgeLabel.implicitHeight + 4
        radius: 4
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
        Label {
            id: badgeLabel
            anchors.centerIn: parent
            font.pixelSize: 11
            font.bold: true
            color: parent.tint
        }
    }

    ScrollView {
        id: scroller
        objectName: "diagnosticsScroller"
        width: dialog.availableWidth
        implicitHeight: Math.min(content.implicitHeight, dialog.windowHeight - 220)
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: content
            // A gutter as wide as the scroll bar, which is drawn over the content.
            width: scroller.availableWidth - scroller.ScrollBar.vertical.width
            spacing: 12

            // Avahi is needed for discovery.
            HelpBox {
                objectName: "avahiBanner"
                visible: dialog.devices !== null && !dialog.devices.isBonjourAvailable
                Layout.fillWidth: true
                tint: "#F44336"
                iconName: "error"
                title: "Avahi Not Running"
                text: "The Avahi daemon is required for automatic device discovery. Without it, the app can only find devices using manual IP entry or subnet scanning (slower).\n\nInstall and start avahi-daemon (sudo apt install avahi-daemon), then restart Velloway."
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

            // The connection sits in a public firewall zone.
            HelpBox {
                objectName: "publicBanner"
                visible: dialog.devices !== null && dialog.devices.networkProfile === "public"
                Layout.fillWidth: true
                tint: "#FF9800"
                iconName: "warning"
                title: "Public Network Detected"
                text: "Your connection is in a \"Public\" firewall zone, which blocks device discovery. Move it to the \"home\" zone in the network settings for mDNS to work."
                NetworkActionButton {
                    objectName: "changeNetworkSettingsButton"
                    text: "Change Network Settings"
                    iconName: "settings"
                    onClicked: backend.openNetworkSettings()
                }
            }

            // Discovery status.
            Rectangle {
                objectName: "statusBox"
                readonly property bool errorState: backend.errorState
                Layout.fillWidth: true
                implicitHeight: statusColumn.implicitHeight + 24
                radius: 8
                color: errorState ? Qt.rgba(0.96, 0.26, 0.21, 0.08) : "#F5F5F5"
                border.color: errorState ? "#F44336" : "#E0E0E0"

                ColumnLayout {
                    id: statusColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6

                    RowLayout {
                        spacing: 8
                        BusyIndicator {
                            visible: dialog.devices !== null && dialog.devices.isDiscovering
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                        MaterialIcon {
                            visible: !(dialog.devices !== null && dialog.devices.isDiscovering)
                            name: backend.errorState ? "error" : "check_circle"
                            color: backend.errorState ? "#F44336" : "#4CAF50"
                            size: 20
                        }
                        Label {
                            objectName: "discoveryLine"
                            text: dialog.devices !== null && dialog.devices.isDiscovering
                                  ? "Discovering..." : "Last Discovery: " + backend.lastDiscoveryText
                            color: Theme.text
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Label {
                            objectName: "attemptsLine"
                            text: "Attempts: " + (dialog.devices ? dialog.devices.discoveryAttempts : 0)
                            color: Theme.secondaryText
                        }
                        MaterialIcon {
                            visible: dialog.devices !== null && dialog.devices.consecutiveFailures > 0
                            name: "warning"
                            size: 16
                            color: "#FF9800"
                        }
                        Label {
                            objectName: "failuresLine"
                            visible: dialog.devices !== null && dialog.devices.consecutiveFailures > 0
                            text: "Consecutive failures: " + (dialog.devices ? dialog.devices.consecutiveFailures : 0)
                            color: "#FF9800"
                        }
                    }
                    Label {
                        objectName: "lastErrorLine"
                        visible: backend.errorState
                        Layout.fillWidth: true
                        text: "Last error: " + (dialog.devices ? dialog.devices.lastError : "")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "#F44336"
                    }
                }
            }

            Heading { text: "Connected Devices" }
            Label {
                objectName: "noDevices"
                visible: !dialog.devices || dialog.devices.devices.count === 0
                text: "No devices connected"
                color: Theme.secondaryText
            }
            Repeater {
                model: dialog.devices ? dialog.devices.devices : null
                delegate: Rectangle {
                    required property string name
                    required property string host
                    required property int port
                    required property string connectionKind
                    readonly property color tint: dialog.kindColours[connectionKind] || Theme.primary
                    objectName: "deviceCard"
                    Layout.fillWidth: true
                    implicitHeight: deviceRow.implicitHeight + 20
                    radius: 8
                    color: "#FAFAFA"
                    border.color: "#E0E0E0"
                    RowLayout {
                        id: deviceRow
                        x: 12
                        y: 10
                        width: parent.width - 24
                        spacing: 12
                        MaterialIcon {
                            name: dialog.kindIcons[connectionKind] || "devices"
                            color: parent.parent.tint
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "deviceName"
                                Layout.fillWidth: true
                                text: name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.bold: true
                                color: Theme.text
                            }
                            Label {
                                text: host + ":" + port
                                font.family: "monospace"
                                color: Theme.secondaryText
                            }
                        }
                        Badge {
                            objectName: "deviceKind"
                            text: connectionKind
                            tint: parent.parent.tint
                        }
                    }
                }
            }

            Heading { text: "Troubleshooting Tips" }
            Repeater {
                model: backend.tips
                delegate: RowLayout {
                    required property var modelData
                    objectName: "tip"
                    Layout.fillWidth: true
                    spacing: 10
                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        name: modelData.icon
                        color: Theme.primary
                        size: 20
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "tipTitle"
                            text: modelData.title
                            font.bold: true
                            color: Theme.text
                        }
                        Label {
                            objectName: "tipText"
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            // The adapters, collapsed at first.
            ItemDelegate {
                objectName: "interfacesHeader"
                Layout.fillWidth: true
                leftPadding: 0
                onClicked: dialog.interfacesExpanded = !dialog.interfacesExpanded
                contentItem: RowLayout {
                    spacing: 8
                    Label {
                        text: "Network Interfaces"
                        font.bold: true
                        font.pixelSize: 15
                        color: Theme.text
                    }
                    Badge {
                        objectName: "interfaceCount"
                        text: dialog.devices ? dialog.devices.networkInterfaces.length : 0
                    }
                    Item { Layout.fillWidth: true }
                    MaterialIcon {
                        name: dialog.interfacesExpanded ? "expand_less" : "expand_more"
                        color: Theme.mutedIcon
                    }
                }
            }
            ColumnLayout {
                objectName: "interfacesBody"
                visible: dialog.interfacesExpanded
                Layout.fillWidth: true
                spacing: 8
                Label {
                    visible: !dialog.devices || dialog.devices.networkInterfaces.length === 0
                    text: "No network interfaces detected"
                    color: Theme.secondaryText
                }
                Repeater {
                    model: dialog.devices ? dialog.devices.networkInterfaces : []
                    delegate: Rectangle {
                        required property var modelData
                        readonly property color tint: modelData.isLinkLocal ? "#FF9800" : Theme.primary
                        objectName: "interfaceCard"
                        Layout.fillWidth: true
                        implicitHeight: interfaceRow.implicitHeight + 20
                        radius: 8
                        color: "#FAFAFA"
                        border.color: "#E0E0E0"
                        RowLayout {
                            id: interfaceRow
                            x: 12
                            y: 10
                            width: parent.width - 24
                            spacing: 12
                            MaterialIcon {
                                name: modelData.type === "Wi-Fi" ? "wifi" : modelData.type === "Ethernet" ? "cable" : "device_hub"
                                color: parent.parent.tint
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    spacing: 6
                                    Label {
                                        objectName: "interfaceName"
                                        text: modelData.name
                                        textFormat: Text.PlainText
                                        font.bold: true
                                        color: Theme.text
                                    }
                                    Badge { text: modelData.type; tint: Theme.unselected }
                                    Badge {
                                        objectName: "linkLocalBadge"
                                        visible: modelData.isLinkLocal
                                        text: "Link-Local"
                                        tint: "#FF9800"
                                    }
                                }
                                Label {
                                    objectName: "interfaceAddresses"
                                    Layout.fillWidth: true
                                    text: modelData.addresses.join(", ")
                                    font.family: "monospace"
                                    wrapMode: Text.WrapAnywhere
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        NetworkActionButton {
            objectName: "retryButton"
            text: "Retry Now"
            iconName: "refresh"
            onClicked: backend.retry()
        }
        NetworkActionButton {
            objectName: "copyButton"
            text: "Copy to Clipboard"
            iconName: "content_copy"
            onClicked: backend.copyDiagnostics()
        }
        NetworkActionButton {
            objectName: "firewallHelpButton"
            text: "Firewall Help"
            iconName: "shield"
            onClicked: {
                dialog.finish(null)
                backend.openFirewallHelp()
            }
        }
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(null)
        }
    }
}
