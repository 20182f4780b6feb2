import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Firewall Configuration": the connection's firewall zone, the ports the station needs,
// how to allow them in this machine's firewall and the same as terminal commands to copy.
// It changes nothing itself; "Close" or a click outside closes it.
ServiceDialog {
    id: dialog

    required property AppScope scope

    objectName: "firewallHelpDialog"
    width: Math.min(560, windowWidth - 48)

    FirewallHelpBackend {
        id: backend
        scope: dialog.scope
    }

    readonly property var tones: ({ "grey": "#757575", "red": "#F44336", "green": "#4CAF50", "blue": "#2196F3" })

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 14 }
        MaterialIcon {
            name: "shield"
            color: Theme.primary
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.bottomMargin: 8
            text: "Firewall Configuration"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }

    component Heading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 4
        font.bold: true
        font.pixelSize: 15
        color: Theme.text
    }

    ScrollView {
        id: scroller
        objectName: "firewallHelpScroller"
        width: dialog.availableWidth
        implicitHeight: Math.min(content.implicitHeight, dialog.windowHeight - 200)
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: content
            // A gutter as wide as the scroll bar, which is drawn over the content.
            width: scroller.availableWidth - scroller.ScrollBar.vertical.width
            spacing: 12

            // The network section: its frame and tint follow the status.
            Rectangle {
                id: networkSection
                objectName: "networkSection"
                readonly property color tint: dialog.tones[backend.profile.tone] || "#757575"
                Layout.fillWidth: true
                implicitHeight: networkColumn.implicitHeight + 24
                radius: 8
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
                border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)

                ColumnLayout {
                    id: networkColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: "STEP 1: Check Network Profile"
                            font.bold: true
                            color: Theme.text
                        }
                        IconButton {
                            objectName: "refreshProfileButton"
                            iconName: "refresh"
                            tip: "Refresh"
                            onClicked: backend.refresh()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        MaterialIcon {
                            name: backend.profile.icon
                            color: networkSection.tint
                            size: 28
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "profileStatus"
                                text: backend.profile.status
                                font.bold: true
                                color: networkSection.tint
                            }
                            Label {
                                objectName: "profileExplanation"
                                Layout.fillWidth: true
                                text: backend.profile.explanation
                                wrapMode: Text.Wrap
                                color: Theme.secondaryText
                            }
                        }
                    }
                    // Only for a public zone: how to move the connection out of it.
                    ColumnLayout {
                        objectName: "privateHowTo"
                        visible: backend.isPublic
                        Layout.fillWidth: true
                        spacing: 6
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.dividerLine
                        }
                        Label {
                            text: "How to change to Private:"
                            font.bold: true
                            color: Theme.text
                        }
                        Repeater {
                            model: backend.privateSteps
                            delegate: Label {
                                required property string modelData
                                required property int index
                                objectName: "privateStep"
                                Layout.fillWidth: true
                                text: (index + 1) + ". " + modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.text
                            }
                        }
                        NetworkActionButton {
                            objectName: "openNetworkSettingsButton"
                            filled: true
                            text: "Open Network Settings"
                            iconName: "settings"
                            onClicked: backend.openNetworkSettings()
                        }
                    }
                }
            }

            HelpBox {
                Layout.fillWidth: true
                tint: "#FF9800"
                iconName: "info"
                text: "If devices are not being discovered, your firewall may be blocking network traffic."
            }

            Heading { text: "Required Ports" }
            Repeater {
                model: backend.portCards
                delegate: Rectangle {
                    required property var modelData
                    objectName: "portCard"
                    Layout.fillWidth: true
                    implicitHeight: portRow.implicitHeight + 20
                    radius: 8
                    color: "#F5F5F5"
                    border.color: "#E0E0E0"
                    RowLayout {
                        id: portRow
                        x: 12
                        y: 10
                        width: parent.width - 24
                        spacing: 12
                        MaterialIcon {
                            name: modelData.icon
                            color: Theme.primary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                spacing: 8
                                Label {
                                    objectName: "portTitle"
                                    text: modelData.title
                                    font.family: "monospace"
                                    font.bold: true
                                    color: Theme.text
                                }
                                Rectangle {
                                    implicitWidth: badge.implicitWidth + 12
                                    implicitHeight: badge.implicitHeight + 4
                                    radius: 4
                                    color: Theme.primary
                                    Label {
                                        id: badge
                                        objectName: "portProtocol"
                                        anchors.centerIn: parent
                                        text: modelData.protocol
                                        font.pixelSize: 11
                                        font.bold: true
                                        color: "white"
                                    }
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelData.subtitle
                                wrapMode: Text.Wrap
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }

            Heading { text: "Firewall Instructions" }
            Repeater {
                model: backend.instructions
                delegate: RowLayout {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 10
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 24
                        implicitHeight: 24
                        radius: 12
                        color: Theme.primary
                        Label {
                            anchors.centerIn: parent
                            text: index + 1
                            font.pixelSize: 12
                            font.bold: true
                            color: "white"
                        }
                    }
                    Label {
                        objectName: "instructionStep"
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.text
                    }
                }
            }

            Heading { text: "Alternative: Terminal Commands" }
            Label {
                Layout.fillWidth: true
                text: "Run these commands in a terminal (sudo asks for your password):"
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: commandColumn.implicitHeight + 16
                radius: 6
                color: "#263238"
                ColumnLayout {
                    id: commandColumn
                    x: 10
                    y: 8
                    width: parent.width - 20
                    spacing: 0
                    IconButton {
                        objectName: "copyCommandsButton"
                        Layout.alignment: Qt.AlignRight
                        iconName: "content_copy"
                        iconSize: 18
                        iconColor: "#ECEFF1"
                        tip: "Copy to clipboard"
                        onClicked: backend.copyCommands()
                    }
                    // The backend lays the commands out as wide as the block: a long one goes
                    // on over further lines, broken only between its words, as a shell
                    // reads it back. Nothing wraps here; a word wider than the block can be
                    // scrolled to sideways.
                    Flickable {
                        id: commandView
                        objectName: "commandView"
                        Layout.fillWidth: true
                        implicitHeight: commandText.implicitHeight
                        contentWidth: commandText.implicitWidth
                        contentHeight: commandText.implicitHeight
                        flickableDirection: Flickable.HorizontalFlick
                        interactive: contentWidth > width
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        ScrollBar.horizontal: ScrollBar { policy: commandView.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

                        FontMetrics {
                            id: commandFont
                            font: commandText.font
                        }
                        Binding {
                            target: backend
                            property: "commandColumns"
                            value: Math.max(0, Math.floor(commandView.width / commandFont.advanceWidth("x")))
                        }
                        TextEdit {
                            id: commandText
                            objectName: "commandText"
                            text: backend.commandText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.NoWrap
                            textFormat: TextEdit.PlainText
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: "#ECEFF1"
                            selectionColor: Theme.primary
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "openFirewallSettingsButton"
            contentItem: Row {
                spacing: 6
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "open_in_new"
                    size: 18
                    color: Theme.primary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Open Firewall Settings"
                    color: Theme.primary
                }
            }
            onClicked: backend.openFirewallSettings()
        }
        TextButton {
            objectName: "closeButton"
            text: "Close"
            onClicked: dialog.finish(null)
        }
    }
}
