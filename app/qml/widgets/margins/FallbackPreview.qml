import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The simplified preview the canvas falls back to when painting fails: the paper, the
// photo box as the pixel scale and shifts move it, and the values in words.
ColumnLayout {
    id: fallback

    objectName: "FallbackPreview"

    property real widthMm: 0
    property real heightMm: 0
    property string sizeName: ""
    property var margins: ({})
    property bool strip: false

    readonly property int scalePixels: margins.scalePixels || 0
    readonly property int xPixels: margins.offsetXPixels || 0
    readonly property int yPixels: margins.offsetYPixels || 0
    readonly property real ratio: widthMm > 0 && heightMm > 0 ? widthMm / heightMm : 1

    spacing: 8

    PreviewGeometry { id: geometry }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        Rectangle {
            id: paperBox
            objectName: "fallbackPaper"
            anchors.centerIn: parent
            width: Math.max(0, Math.min(parent.width, parent.height * fallback.ratio))
            height: fallback.ratio > 0 ? width / fallback.ratio : 0
            color: "#F5F5F5"
            border.width: 2
            border.color: "#BDBDBD"

            Rectangle {
                // A soft shadow under the box.
                z: -1
                anchors.fill: parent
                anchors.margins: -3
                anchors.topMargin: 0
                anchors.leftMargin: 0
                radius: 4
                color: Qt.rgba(0, 0, 0, 0.08)
            }

            Rectangle {
                objectName: "fallbackPhoto"
                readonly property real fraction: geometry.fallbackPhotoFraction(fallback.scalePixels)
                width: paperBox.width * fraction
                height: paperBox.height * fraction
                x: (paperBox.width - width) / 2 + fallback.xPixels / 2
                y: (paperBox.height - height) / 2 + fallback.yPixels / 2
                color: "#9E9E9E"
                border.width: 2
                border.color: "#757575"
                Label {
                    anchors.centerIn: parent
                    text: "PHOTO"
                    color: "white"
                    font.pixelSize: 16
                    font.bold: true
                }
            }

            Label {
                x: 8
                y: 8
                text: "Paper: " + fallback.sizeName
                color: "grey"
                font.pixelSize: 11
            }

            Rectangle {
                visible: fallback.strip
                width: parent.width
                height: 2
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(1, 0, 0, 0.7)
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: settingsColumn.implicitHeight + 16
        radius: 4
        color: "#E3F2FD"
        Column {
            id: settingsColumn
            anchors.fill: parent
            anchors.margins: 8
            spacing: 4
            Label {
                text: "Current Settings"
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "fallbackValues"
                text: "Scale: " + fallback.scalePixels + " px  |  X: " + fallback.xPixels + " px  |  Y: "
                      + fallback.yPixels + " px"
                font.family: "monospace"
                font.pixelSize: 13
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: noteRow.implicitHeight + 12
        radius: 4
        color: "#FFF8E1"
        Row {
            id: noteRow
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 6
            MaterialIcon {
                name: "info"
                size: 16
                color: "#FF8F00"
            }
            Label {
                text: "Simplified preview (compatibility mode)"
                font.pixelSize: 11
            }
        }
    }
}
