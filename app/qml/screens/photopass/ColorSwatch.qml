import QtQuick
import QtQuick.Controls
import Velloway

// A 28 px colour swatch that opens the colour picker.
Rectangle {
    id: swatch

    property color swatchColor
    property string tip: "Pick"
    signal picked()

    implicitWidth: 28
    implicitHeight: 28
    radius: 4
    color: swatchColor
    border.width: 1
    border.color: "#9E9E9E"

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: swatch.picked()
    }
    ToolTip.text: tip
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
}
