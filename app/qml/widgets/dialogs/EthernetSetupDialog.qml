import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Set up direct Ethernet connection?": the changes the set-up makes (given by the page),
// answers true for "Run setup"; "Cancel" or a click outside runs nothing.
ServiceDialog {
    id: dialog

    objectName: "ethernetSetupDialog"
    title: "Set up direct Ethernet connection?"
    width: Math.min(560, windowWidth - 48)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: "This will make the following changes (you will be asked to authenticate):"
            wrapMode: Text.Wrap
        }
        Repeater {
            model: dialog.dialogArguments.changes || []
            delegate: Label {
                required property string modelData
                objectName: "ethernetChange"
                Layout.fillWidth: true
                text: "\u2022  " + modelData
                wrapMode: Text.Wrap
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(false)
        }
        Button {
            objectName: "runSetupButton"
            text: "Run setup"
            highlighted: true
            font.capitalization: Font.MixedCase
            Material.background: Theme.primary
            onClicked: dialog.finish(true)
        }
    }
}
