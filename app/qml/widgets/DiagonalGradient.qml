import QtQuick
import Velloway

// The primary-to-secondary band, running from the top-left corner to the bottom-right one.
// A horizontal gradient turned by the diagonal's angle and sized to its length, so its ends
// meet the two corners.
Item {
    id: band

    readonly property real diagonal: Math.sqrt(width * width + height * height)

    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.primary
    }
    Rectangle {
        width: band.diagonal
        height: band.diagonal
        anchors.centerIn: parent
        rotation: Math.atan2(band.height, band.width) * 180 / Math.PI
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.primary }
            GradientStop { position: 1; color: Theme.secondary }
        }
    }
}
