import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One collection with its photos on this station: print one or all, send, delete.
ServiceDialog {
    id: dialog

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "collectionDetailDialog"
    width: Math.min(820, windowWidth - 48)
    height: Math.min(760, windowHeight - 48)
    padding: 20
    topPadding: 12

    CollectionDetailBackend {
        id: backend
        scope: dialog.scope
        event: dialog.dialogArguments.event || ({})
        collection: dialog.dialogArguments.collection || ({})
        changeTarget: dialog.dialogArguments.changed || null
        onCloseRequested: dialog.finish(null)
    }

    component PhotoCard: Pane {
        id: photoCard
        required property string fileId
        required property string thumbnail
        objectName: "_PhotoCard"
        padding: 0
        Material.elevation: 1
        Material.background: Theme.surface

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Image {
                    id: photoImage
                    objectName: "photoImage"
                    anchors.fill: parent
                    visible: photoCard.thumbnail.length > 0
                    source: photoCard.thumbnail
                    sourceSize.width: 360
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: false
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: photoCard.thumbnail.length === 0 || photoImage.status === Image.Error
                    name: photoCard.thumbnail.length === 0 ? "image_not_supported" : "broken_image"
                    size: 40
                    color: Theme.mutedIcon
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                color: "white"
                IconButton {
                    objectName: "printPhotoButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "print"
                    iconSize: 20
                    tip: "Print"
                    enabled: !backend.printing
                    onClicked: backend.printPhoto(photoCard.fileId)
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "collectionTitle"
                    Layout.fillWidth: true
                    text: backend.title
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "collectionId"
                    Layout.fillWidth: true
                    text: backend.collectionId
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
            }
            IconButton {
                objectName: "refreshPhotosButton"
                iconName: "refresh"
                tip: "Refresh photos"
                enabled: !backend.loading
                onClicked: backend.refreshPhotos()
            }
            IconButton {
                objectName: "closeButton"
                iconName: "close"
                tip: "Close"
                onClicked: dialog.finish(null)
            }
        }

        // The photo area.
        Rectangle {
            objectName: "photoArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 8
            color: "#F5F5F5"
            clip: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: backend.photoArea === "loading"
                running: visible
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                visible: backend.photoArea === "error" || backend.photoArea === "empty"
                spacing: 8
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: backend.photoArea === "error" ? "error" : "image_not_supported"
                    size: 48
                    color: backend.photoArea === "error" ? Theme.error : Theme.mutedIcon
                }
                Label {
                    objectName: "photoAreaTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: backend.photoArea === "error" ? "Failed to load photos" : backend.emptyText
                    font.pixelSize: 16
                }
                Label {
                    objectName: "photoAreaText"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: backend.photoArea === "error" ? backend.errorText : backend.emptyDetail
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                OutlineButton {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    visible: backend.photoArea === "error"
                    text: "Retry"
                    iconName: "refresh"
                    onClicked: backend.refreshPhotos()
                }
            }
            GridView {
                id: photoGrid
                objectName: "photoGrid"
                anchors.fill: parent
                anchors.margins: 12
                visible: backend.photoArea === "grid"
                clip: true
                // Tiles at most 180 wide, 12 apart, width over height 0.85.
                readonly property int columns: Math.max(1, Math.ceil((width + 12) / (180 + 12)))
                cellWidth: width / columns
                cellHeight: (cellWidth - 12) / 0.85 + 12
                model: backend.photos
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    required property var modelData
                    width: photoGrid.cellWidth
                    height: photoGrid.cellHeight
                    PhotoCard {
                        width: parent.width - 12
                        height: parent.height - 12
                        fileId: modelData.fileId
                        thumbnail: modelData.thumbnail
                    }
                }
            }
        }

        // The meta strip.
        Flow {
            objectName: "metaStrip"
            Layout.fillWidth: true
            visible: backend.metaItems.length > 0
            spacing: 16
            Repeater {
                model: backend.metaItems
                delegate: Row {
                    required property var modelData
                    objectName: "_metaItem"
                    spacing: 4
                    MaterialIcon {
                        name: modelData.icon
                        size: 16
                        color: Theme.mutedIcon
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        objectName: "metaText"
                        text: modelData.text
                        font.pixelSize: 12
                        color: Theme.secondaryText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        // Actions.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            OutlineButton {
                objectName: "deleteButton"
                text: "Delete"
                iconName: "delete"
                color: Theme.error
                enabled: !backend.printing
                onClicked: backend.deleteCollection()
            }
            OutlineButton {
                objectName: "sendButton"
                text: "Send"
                iconName: "send"
                enabled: !backend.printing
                onClicked: backend.share()
            }
            FilledButton {
                objectName: "printAllButton"
                text: backend.printing ? "Printing..." : "Print All"
                iconName: "print"
                busy: backend.printing
                enabled: backend.canPrintAll
                onClicked: backend.printAll()
            }
        }
    }
}
