import QtQuick
import QtQuick.Controls
import Velloway

// A small rounded badge tinted with its verdict's colour: icon and label in that colour.
Rectangle {
    id: pill

    // {"colour": "green" | "red" | "orange" | "blue" | "grey", "icon", "label"}
    property var verdict: ({})
    readonly property color tint: ({
        "green": "#2E7D32",
        "red": "#C62828",
        "orange": "#EF6C00",
        "blue": "#1565C0"
    })[verdict.colour] || "#757575"

    objectName: "_StatusPill"
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)
    implicitWidth: content.implicitWidth + 20
    implicitHeight: content.implicitHeight + 8

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: pill.verdict.icon || ""
            size: 16
            color: pill.tint
        }
        Label {
            objectName: "pillLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.verdict.label || ""
            font.pixelSize: 12
            font.weight: Font.Medium
            color: pill.tint
        }
    }
}
