import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// One photo fitted between 32 px at the sides, a back arrow, and PRINT. PRINT is on only
// once the photo has decoded: not while it loads, and never for a photo that cannot be
// read (it shows the broken-image icon).
Rectangle {
    id: preview

    // {"photoId", "path"} of the photo shown.
    property var photo: ({})
    readonly property color accent: "#FF8800"

    signal printRequested()
    signal back()

    objectName: "KioskPhotoPreview"
    color: "black"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            IconButton {
                objectName: "previewBack"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 56
                implicitHeight: 56
                iconName: "arrow_back"
                iconSize: 32
                iconColor: "white"
                onClicked: preview.back()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32

            Image {
                id: picture
                objectName: "previewImage"
                anchors.fill: parent
                // Decoded once, at the size it is laid out at (not first at a pixel's size).
                readonly property bool laidOut: width > 1 && height > 1
                source: laidOut && preview.photo && preview.photo.path ? Thumbnails.url(preview.photo.path) : ""
                sourceSize: Qt.size(Math.round(width), Math.round(height))
                asynchronous: true
                fillMode: Image.PreserveAspectFit
            }
            MaterialIcon {
                objectName: "previewBroken"
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                name: "broken_image"
                size: 96
                color: Qt.rgba(1, 1, 1, 0.24)
            }
        }

        Button {
            id: printButton
            objectName: "printButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 32
            implicitWidth: 280
            implicitHeight: 64
            enabled: picture.status === Image.Ready
            opacity: enabled ? 1 : 0.38
            onClicked: preview.printRequested()
            background: Rectangle {
                radius: 16
                color: printButton.down ? Qt.darker(preview.accent, 1.15) : preview.accent
            }
            contentItem: Item {
                Row {
                    spacing: 12
                    anchors.centerIn: parent
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "print"
                        size: 28
                        color: "white"
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "PRINT"
                        color: "white"
                        font.pixelSize: 22
                        font.bold: true
                    }
                }
            }
        }
    }
}
