import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A flat text button in the primary colour that shows its text as written.
Button {
    flat: true
    font.capitalization: Font.MixedCase
    Material.foreground: Theme.primary
}
