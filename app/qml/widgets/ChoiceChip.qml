import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A choice chip: the chosen one (`checked`) tinted in the station's colour inside a
// border of it, the others outlined. The text stays dark on both, so either reads; a
// Material button highlighted while checked puts white text on a pale tint.
Button {
    id: chip

    flat: true
    font.capitalization: Font.MixedCase
    font.weight: checked ? Font.Medium : Font.Normal
    topInset: 0
    bottomInset: 0
    leftPadding: 14
    rightPadding: 14
    Material.foreground: Theme.text

    background: Rectangle {
        implicitHeight: 32
        radius: 16
        color: chip.checked ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16) : "transparent"
        border.width: 1
        border.color: chip.checked ? Theme.primary : Theme.dividerLine
    }
}
