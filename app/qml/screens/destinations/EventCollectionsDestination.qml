import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// An event's guest collections from the cloud, as a grid of cards a page at a time:
// refresh, the support search (debug mode), and each card's View, Share and Delete.
OperationsPage {
    id: page

    required property AppScope scope
    required property var event
    readonly property alias backend: backend

    objectName: "EventCollectionsDestination"
    spacing: 12

    CollectionsPageBackend {
        id: backend
        scope: page.scope
        event: page.event
        onDebugModeChanged: if (!debugMode) searchField.text = ""
    }

    // Header.
    RowLayout {
        width: parent.width
        spacing: 8
        Label {
            text: "Collections"
            font.pixelSize: 22
            font.bold: true
        }
        Label {
            objectName: "rowCount"
            visible: !backend.loading
            text: "(" + backend.rowCount + ")"
            font.pixelSize: 18
            color: Theme.secondaryText
        }
        Item { Layout.fillWidth: true }
        Label {
            visible: !backend.loading && backend.rowCount > 0
            text: "Show:"
            color: Theme.secondaryText
        }
        ComboBox {
            objectName: "pageSizeBox"
            visible: !backend.loading && backend.rowCount > 0
            implicitWidth: 84
            model: backend.pageSizes
            currentIndex: backend.pageSizes.indexOf(backend.pageSize)
            onActivated: index => backend.setPageSize(backend.pageSizes[index])
        }
        BusyIndicator {
            objectName: "refreshingIndicator"
            visible: backend.refreshing
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tip: "Refresh"
            enabled: !backend.loading && !backend.refreshing
            onClicked: backend.refresh()
        }
    }

    // The support search: guests by phone or e-mail address.
    TextField {
        id: searchField
        objectName: "searchField"
        visible: backend.debugMode
        width: parent.width
        leftPadding: 40
        rightPadding: 44
        placeholderText: "Search collections by phone or email…"
        onTextEdited: backend.setSearchText(text)
        MaterialIcon {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 20
            color: Theme.mutedIcon
        }
        IconButton {
            objectName: "clearSearchButton"
            visible: searchField.text.length > 0 || backend.searchText.length > 0
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconName: "clear"
            iconSize: 18
            onClicked: {
                searchField.text = ""
                backend.clearSearch()
            }
        }
    }

    // The body: the first case that applies.
    Item {
        objectName: "centredState"
        visible: backend.bodyState !== "grid"
        width: parent.width
        height: Math.max(320, stateColumn.implicitHeight + 64)

        BusyIndicator {
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            visible: backend.bodyState === "loading"
            running: visible
        }
        ColumnLayout {
            id: stateColumn
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 520)
            visible: backend.bodyState !== "loading"
            spacing: 10

            MaterialIcon {
                Layout.alignment: Qt.AlignHCenter
                visible: backend.bodyState === "error" || backend.bodyState === "empty"
                name: backend.bodyState === "error" ? "error" : "collections"
                size: 56
                color: backend.bodyState === "error" ? Theme.error : Theme.mutedIcon
            }
            Label {
                objectName: "stateTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: backend.bodyState === "error" ? "Failed to load collections"
                    : backend.bodyState === "empty" ? "No Collections Yet"
                    : backend.noMatchText
                font.pixelSize: backend.bodyState === "noMatch" ? 14 : 18
                font.bold: backend.bodyState !== "noMatch"
            }
            Label {
                objectName: "stateText"
                Layout.fillWidth: true
                visible: backend.bodyState === "error" || backend.bodyState === "empty"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: backend.bodyState === "error" ? backend.errorText
                    : "Collections appear here once the cloud has matched and composited photos for guests at this event."
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            OutlineButton {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                visible: backend.bodyState === "error"
                text: "Retry"
                iconName: "refresh"
                onClicked: backend.refresh()
            }
        }
    }

    Grid {
        id: grid
        objectName: "collectionsGrid"
        visible: backend.bodyState === "grid"
        width: parent.width
        columns: backend.columnsFor(width)
        spacing: 12
        readonly property real cellWidth: (width - (columns - 1) * spacing) / columns

        Repeater {
            model: backend.cards
            delegate: CollectionGridCard {
                width: grid.cellWidth
                height: grid.cellWidth / 0.72
                debugMode: backend.debugMode
                onViewRequested: backend.view(collectionId)
                onShareRequested: backend.share(collectionId)
                onDeleteRequested: backend.deleteCollection(collectionId)
            }
        }
    }

    RowLayout {
        objectName: "pagination"
        visible: backend.bodyState === "grid" && backend.paginationShown
        width: parent.width
        spacing: 8
        Item { Layout.fillWidth: true }
        IconButton {
            objectName: "previousPageButton"
            iconName: "chevron_left"
            enabled: backend.canGoBack
            onClicked: backend.previousPage()
        }
        Label {
            objectName: "pageText"
            text: backend.pageText
        }
        IconButton {
            objectName: "nextPageButton"
            iconName: "chevron_right"
            enabled: backend.canGoForward
            onClicked: backend.nextPage()
        }
        Item { Layout.fillWidth: true }
    }
}
