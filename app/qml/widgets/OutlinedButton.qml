import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A button drawn as a thin primary-coloured outline with its text in that colour.
Button {
    id: button

    flat: true
    font.capitalization: Font.MixedCase
    Material.foreground: Theme.primary
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 4
        color: button.down ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
             : button.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
        border.width: 1
        border.color: button.enabled ? Theme.primary : Theme.dividerLine
    }
}
