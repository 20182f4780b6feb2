import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A button with a Material icon before its text, in one of three looks: "filled" (the
// primary colour), "outlined" (a thin border) or "text" (flat).
Button {
    id: button

    property string iconName
    property string look: "outlined"
    property color tint: Theme.primary

    // Disabled, a filled button loses its colour: its text then is dark, as Material's own
    // disabled buttons have it (white would not read on the grey).
    readonly property color foreground: look !== "filled" ? tint : enabled ? Theme.textOnPrimary : Theme.text

    flat: look !== "filled"
    highlighted: look === "filled"
    font.capitalization: Font.MixedCase
    Material.accent: tint
    Material.foreground: foreground
    leftPadding: 14
    rightPadding: 16

    contentItem: Row {
        spacing: 6
        opacity: button.enabled ? 1 : 0.38

        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.iconName.length > 0
            name: button.iconName
            size: 18
            color: button.foreground
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.foreground
        }
    }

    // The outlined look: a rounded border around the flat button.
    Rectangle {
        parent: button.background
        visible: button.look === "outlined"
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: 1
        border.color: button.enabled ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.5) : Theme.dividerLine
    }
}
