import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The set-up and health page: the network category, the firewall permission and the
// direct Ethernet link, each with its fixes, and the log of the last fix.
OperationsPage {
    id: page

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "SetupHealthDestination"
    spacing: 16

    SetupHealthPageBackend {
        id: backend
        scope: page.scope
    }

    RowLayout {
        objectName: "_Header"
        width: parent.width
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: "Setup & Health"
                font.pixelSize: 24
                font.weight: Font.Medium
                color: Theme.text
            }
            Label {
                Layout.fillWidth: true
                text: "Resolve common Linux networking issues that prevent device discovery and printing."
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
        RoundButton {
            objectName: "rerunChecksButton"
            flat: true
            enabled: !backend.refreshing
            implicitWidth: 44
            implicitHeight: 44
            padding: 0
            background: Rectangle {
                radius: width / 2
                color: "transparent"
                border.color: Qt.rgba(0, 0, 0, 0.2)
            }
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: backend.refreshing
                    running: visible
                    implicitWidth: 24
                    implicitHeight: 24
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: !backend.refreshing
                    name: "refresh"
                    size: 22
                }
            }
            ToolTip.text: "Re-run checks"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: backend.refresh()
        }
    }

    SetupSectionCard {
        objectName: "_NetworkProfileCard"
        width: parent.width
        card: backend.networkCard
        onActionClicked: action => backend.runAction(action)
    }
    SetupSectionCard {
        objectName: "_FirewallCard"
        width: parent.width
        card: backend.firewallCard
        onActionClicked: action => backend.runAction(action)
    }
    SetupSectionCard {
        objectName: "_EthernetCard"
        width: parent.width
        card: backend.ethernetCard
        onActionClicked: action => backend.runAction(action)
        checklist: Component { IpadChecklist {} }
    }
    SetupActionLog {
        width: parent.width
        text: backend.statusText
    }
}
