import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// The settings page's actions, centred and wrapped onto further lines when the width runs
// out, 12 apart. "Network Diagnostics" shows only in debug mode.
Item {
    id: actions

    required property SettingsPageBackend backend

    objectName: "settingsActions"
    implicitHeight: flow.implicitHeight

    component FilledButton: Button {
        highlighted: true
        font.capitalization: Font.MixedCase
    }

    // The buttons' width in one line: the flow is that wide (or the page's width), centred.
    readonly property real rowWidth: {
        let total = 0
        let shown = 0
        for (let i = 0; i < flow.children.length; ++i) {
            const child = flow.children[i]
            if (child.visible) {
                total += child.implicitWidth
                ++shown
            }
        }
        return total + Math.max(0, shown - 1) * flow.spacing
    }

    Flow {
        id: flow
        width: Math.min(actions.width, actions.rowWidth)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        FilledButton {
            objectName: "networkDiagnosticsButton"
            visible: actions.backend.debugMode
            text: "Network Diagnostics"
            onClicked: actions.backend.showNetworkDiagnostics()
        }
        FilledButton {
            objectName: "openPhotosDirectoryButton"
            text: "Open Photos Directory"
            onClicked: actions.backend.openPhotosDirectory()
        }
        FilledButton {
            objectName: "firewallHelpButton"
            text: "Firewall Help"
            onClicked: actions.backend.showFirewallHelp()
        }
        OutlinedButton {
            objectName: "resetAccountButton"
            text: "Reset Account"
            onClicked: actions.backend.resetAccount()
        }
        OutlinedButton {
            objectName: "resetVellowayButton"
            text: "Reset Velloway"
            onClicked: actions.backend.resetVelloway()
        }
    }
}
