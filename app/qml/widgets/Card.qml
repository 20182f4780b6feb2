import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// A white card with the theme's elevation.
Pane {
    padding: 16
    Material.elevation: Theme.cardElevation
    Material.background: Theme.surface
}
