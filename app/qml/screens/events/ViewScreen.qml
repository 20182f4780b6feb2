import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// An event's photos, newest first, a page at a time: select across pages, print with
// copies, delete, and the event's tools. The shell makes a new one for another event.
OperationsPage {
    id: screen

    required property AppScope scope
    required property var event
    readonly property alias backend: backend

    spacing: 8

    EventPhotosBackend {
        id: backend
        scope: screen.scope
        event: screen.event
    }

    // Header cards: the event, and its photo count.
    RowLayout {
        width: parent.width
        spacing: 8
        Card {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            ColumnLayout {
                anchors.fill: parent
                spacing: 4
                Label {
                    objectName: "eventName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: backend.eventName
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    objectName: "eventCode"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: backend.eventcode
                    font.letterSpacing: 2
                    font.weight: Font.Light
                    elide: Text.ElideRight
                }
            }
        }
        Card {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                Label {
                    objectName: "photosCount"
                    Layout.alignment: Qt.AlignHCenter
                    text: String(backend.photosCount)
                    font.pixelSize: 32
                    font.bold: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "PHOTOS"
                    color: Theme.secondaryText
                    font.pixelSize: 12
                }
            }
        }
    }

    // The outside addresses.
    RowLayout {
        width: parent.width
        spacing: 8
        Repeater {
            model: [
                { name: "slideshowButton", text: "SLIDESHOW", icon: "slideshow" },
                { name: "galleryButton", text: "GALLERY", icon: "public" },
                { name: "folderButton", text: "OPEN FOLDER", icon: "folder_open" }
            ]
            delegate: Button {
                required property var modelData
                objectName: modelData.name
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 42
                highlighted: true
                contentItem: Row {
                    spacing: 8
                    MaterialIcon { name: modelData.icon; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: modelData.text; color: "white"; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                }
                onClicked: {
                    if (modelData.name === "slideshowButton")
                        backend.openSlideshow()
                    else if (modelData.name === "galleryButton")
                        backend.openGallery()
                    else
                        backend.openFolder()
                }
            }
        }
    }

    // The toolbar.
    Card {
        width: parent.width
        padding: 4
        RowLayout {
            anchors.fill: parent
            spacing: 0
            TextButton {
                objectName: "refreshButton"
                visible: backend.watched
                text: "Refresh"
                contentItem: Row {
                    spacing: 6
                    MaterialIcon { name: "refresh"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: "Refresh"; color: Theme.primary; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                }
                onClicked: backend.refresh()
            }
            IconButton {
                objectName: "sizeOverridesButton"
                iconName: "tune"
                tip: "Size Overrides"
                onClicked: backend.showSizeOverrides()
            }
            IconButton {
                objectName: "autoprintButton"
                iconName: "auto_mode"
                tip: "Auto-Print Types"
                onClicked: backend.showAutoprintTypes()
            }
            IconButton {
                objectName: "photoPassButton"
                iconName: "qr_code_2"
                tip: "Issue Photo Pass"
                onClicked: backend.showPhotoPass()
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "selectedText"
                text: "Selected (" + backend.selectedCount + ")"
                rightPadding: 8
            }
            IconButton {
                objectName: "deleteSelectionButton"
                iconName: "delete"
                tip: "Delete"
                enabled: backend.selectedCount > 0
                onClicked: backend.deleteSelection()
            }
            IconButton {
                objectName: "printSelectionButton"
                iconName: "print"
                tip: "Print"
                enabled: backend.selectedCount > 0
                onClicked: backend.printSelection()
            }
            IconButton {
                objectName: "selectPageButton"
                iconName: "select_all"
                tip: "Select Page"
                onClicked: backend.selectPage()
            }
            IconButton {
                objectName: "deselectPageButton"
                iconName: "deselect"
                tip: "Deselect Page"
                onClicked: backend.deselectPage()
            }
            IconButton {
                objectName: "deselectAllButton"
                iconName: "clear_all"
                tip: "Deselect All"
                onClicked: backend.deselectAll()
            }
        }
    }

    // The contact search, in debug mode only.
    TextField {
        id: search
        objectName: "searchField"
        visible: backend.debugMode
        width: parent.width
        placeholderText: "Search by phone or email…"
        leftPadding: 40
        rightPadding: 40
        onTextEdited: backend.setSearchText(text)
        MaterialIcon {
            name: "search"
            size: 20
            color: Theme.mutedIcon
            x: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            objectName: "clearSearchButton"
            visible: backend.searchQuery.length > 0
            iconName: "clear"
            iconSize: 18
            implicitWidth: 32
            implicitHeight: 32
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            onClicked: {
                search.clear()
                backend.clearSearch()
            }
        }
    }

    BusyIndicator {
        objectName: "photosLoading"
        visible: !backend.loaded
        running: visible
        anchors.horizontalCenter: parent.horizontalCenter
    }

    Label {
        objectName: "noMatchText"
        visible: backend.noMatchText.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        topPadding: 24
        bottomPadding: 24
        text: backend.noMatchText
        color: Theme.secondaryText
    }

    // Square tiles of at most 300, 8 apart, as many per row as fit.
    Flow {
        id: grid
        objectName: "photoGrid"
        visible: backend.loaded && backend.noMatchText.length === 0
        width: parent.width
        spacing: 8
        readonly property int columns: Math.max(1, Math.ceil((width + spacing) / (300 + spacing)))
        readonly property real tileSize: Math.min(300, (width - spacing * (columns - 1)) / columns)

        Repeater {
            model: backend.photos
            delegate: PhotoTile {
                width: grid.tileSize
                anySelected: backend.selectedCount > 0
                debugMode: backend.debugMode
                onToggled: backend.toggle(fileId)
                onPrintRequested: backend.printPhoto(fileId)
                onDeleteRequested: backend.deletePhoto(fileId)
                onInfoRequested: backend.showPhotoInfo(fileId)
                onDebugRequested: backend.showDebugPrintInfo(fileId)
            }
        }
    }

    PaginationBar {
        objectName: "photosPagination"
        width: parent.width
        total: backend.photosCount
        page: backend.page
        pageSize: backend.pageSize
        onChange: (page, pageSize) => backend.changePage(page, pageSize)
    }
}
