import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The guest's photo grid: pages of 20 in 4 columns of square tiles (decoded 300 px wide
// off the UI thread), "Select a Photo" with a back arrow when the slideshow is on, and
// the page footer. A tap on a tile chooses its photo.
Rectangle {
    id: gallery

    property KioskPhotoListModel photos
    property bool showBack: true
    readonly property KioskGalleryPager pager: galleryPager

    // The chosen photo by its record's key.
    signal photoChosen(string photoKey)

    component PageButton: IconButton {
        implicitWidth: 56
        implicitHeight: 56
        iconSize: 32
        iconColor: "white"
    }
    signal back()

    objectName: "KioskGallery"
    color: "black"

    KioskGalleryPager {
        id: galleryPager
        photos: gallery.photos
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            IconButton {
                objectName: "galleryBack"
                visible: gallery.showBack
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 56
                implicitHeight: 56
                iconName: "arrow_back"
                iconSize: 32
                iconColor: "white"
                onClicked: gallery.back()
            }
            Label {
                anchors.centerIn: parent
                text: "Select a Photo"
                color: "white"
                font.pixelSize: 24
                font.weight: Font.Medium
            }
        }

        GridView {
            id: grid
            objectName: "galleryGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Four columns: each cell a tile and the 8 px gap after it.
            readonly property real cell: Math.floor(width / 4)
            readonly property real tile: cell - 8
            cellWidth: cell
            cellHeight: cell
            model: galleryPager.tiles
            delegate: Rectangle {
                id: tile
                required property string photoId
                required property string photoKey
                required property string thumbnail
                objectName: "galleryTile"
                width: grid.tile
                height: grid.tile
                radius: 8
                color: picture.status === Image.Error ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.1)
                clip: true

                Image {
                    id: picture
                    anchors.fill: parent
                    source: tile.thumbnail
                    sourceSize.width: 300
                    asynchronous: true
                    fillMode: Image.PreserveAspectFit
                }
                MaterialIcon {
                    objectName: "tileBroken"
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error
                    name: "broken_image"
                    size: 48
                    color: Qt.rgba(1, 1, 1, 0.24)
                }
                TapHandler {
                    onTapped: gallery.photoChosen(tile.photoKey)
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            spacing: 8

            PageButton {
                objectName: "firstPage"
                iconName: "first_page"
                enabled: galleryPager.canGoBack
                onClicked: galleryPager.firstPage()
            }
            PageButton {
                objectName: "previousPage"
                iconName: "chevron_left"
                enabled: galleryPager.canGoBack
                onClicked: galleryPager.previousPage()
            }
            Label {
                objectName: "pagePosition"
                anchors.verticalCenter: parent.verticalCenter
                text: galleryPager.positionText
                color: "white"
                font.pixelSize: 18
                font.weight: Font.Medium
            }
            Label {
                objectName: "photoCount"
                anchors.verticalCenter: parent.verticalCenter
                text: galleryPager.countText
                color: Qt.rgba(1, 1, 1, 0.54)
                font.pixelSize: 14
            }
            PageButton {
                objectName: "nextPage"
                iconName: "chevron_right"
                enabled: galleryPager.canGoForward
                onClicked: galleryPager.nextPage()
            }
            PageButton {
                objectName: "lastPage"
                iconName: "last_page"
                enabled: galleryPager.canGoForward
                onClicked: galleryPager.lastPage()
            }
        }
    }
}
