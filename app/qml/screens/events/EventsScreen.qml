import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The station's local events as cards, a page at a time: add an event of the cloud, open
// its photos or settings, switch its cloud sync, delete it.
ColumnLayout {
    id: screen

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "EventsScreen"
    spacing: 12

    EventsPageBackend {
        id: backend
        scope: screen.scope
    }

    // A value over its label, both to the right.
    component Stat: Column {
        property string value
        property string label
        spacing: 2
        Label {
            anchors.right: parent.right
            text: parent.value
            font.pixelSize: 22
            font.bold: true
        }
        Label {
            anchors.right: parent.right
            text: parent.label
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }

    component StatusBadge: Rectangle {
        property bool active: false
        objectName: "_StatusBadge"
        radius: 4
        color: active ? Theme.primary : "#E0E0E0"
        implicitWidth: badgeText.implicitWidth + 12
        implicitHeight: badgeText.implicitHeight + 4
        Label {
            id: badgeText
            anchors.centerIn: parent
            text: parent.active ? "ACTIVE" : "IDLE"
            font.pixelSize: 10
            font.bold: true
            color: parent.active ? "white" : "#616161"
        }
    }

    component ActionButtons: Row {
        id: actions
        required property var event
        required property EventsPageBackend backend
        objectName: "_ActionButtons"
        spacing: 0

        IconButton {
            objectName: "viewButton"
            iconName: "visibility"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "View"
            onClicked: actions.backend.view(actions.event.eventcode)
        }
        IconButton {
            objectName: "settingsButton"
            iconName: "settings"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "Settings"
            onClicked: actions.backend.openSettings(actions.event.eventcode)
        }
        IconButton {
            objectName: "cloudButton"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            enabled: actions.backend.authenticated
            iconName: !actions.backend.authenticated ? "cloud_off" : actions.event.watched ? "cloud_sync" : "cloud_off"
            iconColor: !actions.backend.authenticated ? Theme.text : actions.event.watched ? "#4CAF50" : Theme.error
            tip: !actions.backend.authenticated ? "Login to use Cloud Sync"
               : actions.event.watched ? "Cloud Sync is enabled" : "Cloud Sync is disabled"
            onClicked: actions.backend.toggleCloudSync(actions.event.eventcode)
        }
        IconButton {
            objectName: "deleteButton"
            iconName: "delete"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "Delete"
            onClicked: actions.backend.deleteEvent(actions.event.eventcode)
        }
    }

    component EventCard: Pane {
        id: card
        required property var event
        required property EventsPageBackend backend
        objectName: "_EventCard"
        padding: 0
        Material.elevation: 1
        Material.background: Theme.surface

        contentItem: Item {
            implicitHeight: cardColumn.implicitHeight
            clip: true

            ColumnLayout {
                id: cardColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 4
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 24
                    Label {
                        objectName: "eventName"
                        Layout.fillWidth: true
                        text: card.event.name
                        font.pixelSize: 18
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Stat {
                        objectName: "imagesStat"
                        value: String(card.event.photos)
                        label: "IMAGES"
                    }
                    Stat {
                        objectName: "lastPhotoStat"
                        value: card.event.lastPhotoText
                        label: "LAST PHOTO"
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: "#E0E0E0"
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: strip.implicitHeight + 8
                    color: "#F5F5F5"
                    RowLayout {
                        id: strip
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 8
                        Label {
                            objectName: "eventCode"
                            text: card.event.eventcode
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                        StatusBadge {
                            active: card.event.watched
                        }
                        Item { Layout.fillWidth: true }
                        ActionButtons {
                            event: card.event
                            backend: card.backend
                        }
                    }
                }
            }
            // The primary bar along the left edge.
            Rectangle {
                width: 4
                height: parent.height
                color: Theme.primary
            }
        }
    }

    BusyIndicator {
        objectName: "eventsLoading"
        visible: !backend.loaded
        running: visible
        Layout.alignment: Qt.AlignHCenter
    }

    RowLayout {
        visible: backend.loaded
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            objectName: "addEventButton"
            visible: backend.authenticated
            highlighted: true
            font.capitalization: Font.MixedCase
            text: "Add Event"
            leftPadding: 12
            contentItem: Row {
                spacing: 6
                MaterialIcon { name: "add"; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Label { text: "Add Event"; color: "white"; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
            }
            ToolTip.text: "Sync Event from Cloud"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: backend.addEventFromCloud()
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        visible: backend.loaded && backend.events.length === 0
        Layout.fillWidth: true
        Layout.topMargin: 32
        Layout.bottomMargin: 32
        spacing: 8
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Events will appear here once the first photo is taken via the Orvella app."
            color: Theme.secondaryText
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Label {
                text: "First time? "
                color: Theme.secondaryText
            }
            Label {
                objectName: "printersLink"
                text: "Configure your printer in Printers"
                color: Theme.primary
                font.underline: true
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: backend.openPrinters()
                }
            }
        }
    }

    Repeater {
        objectName: "eventCards"
        model: backend.loaded ? backend.events : []
        delegate: EventCard {
            required property var modelData
            Layout.fillWidth: true
            event: modelData
            backend: screen.backend
        }
    }

    PaginationBar {
        objectName: "eventsPagination"
        visible: backend.loaded
        Layout.fillWidth: true
        total: backend.count
        page: backend.page
        pageSize: backend.pageSize
        onChange: (page, pageSize) => backend.changePage(page, pageSize)
    }
}
