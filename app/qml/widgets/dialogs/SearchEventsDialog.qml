import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Add Event": the cloud's current or past events, or those matching a search; a tap on
// one answers its code. "Add External Event" makes a badge event instead.
ServiceDialog {
    id: dialog

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "searchEventsDialog"
    width: Math.min(500, windowWidth - 48)
    height: Math.min(600, windowHeight - 48)
    padding: 16
    topPadding: 12

    SearchEventsBackend {
        id: backend
        scope: dialog.scope
        onCloseRequested: dialog.finish(null)
    }

    component EventListItem: ItemDelegate {
        id: item
        required property var event
        objectName: "_EventListItem"
        padding: 10
        background: Rectangle {
            radius: 10
            color: item.down ? "#EEEEEE" : item.hovered ? "#F5F5F5" : "white"
            border.width: 1
            border.color: "#E0E0E0"
        }
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 8
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "event"
                    size: 22
                    color: Theme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "eventName"
                    Layout.fillWidth: true
                    text: item.event.name
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    implicitWidth: codeText.implicitWidth + 10
                    implicitHeight: codeText.implicitHeight + 4
                    radius: 4
                    color: "#EEEEEE"
                    Label {
                        id: codeText
                        objectName: "eventCode"
                        anchors.centerIn: parent
                        text: item.event.eventcode
                        font.family: "monospace"
                        font.pixelSize: 11
                    }
                }
            }
            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 6
                color: Theme.primary
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "add"
                    size: 20
                    color: "white"
                }
            }
        }
        onClicked: dialog.finish(item.event.eventcode)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            MaterialIcon {
                name: "event"
                color: Theme.primary
            }
            Label {
                Layout.fillWidth: true
                text: "Add Event"
                font.pixelSize: 20
                font.bold: true
            }
            IconButton {
                objectName: "closeButton"
                iconName: "close"
                onClicked: dialog.finish(null)
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            leftPadding: 40
            rightPadding: 44
            placeholderText: "Search events by name or code..."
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
                objectName: "clearButton"
                visible: backend.query.length > 0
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

        TabBar {
            objectName: "typeTabs"
            Layout.fillWidth: true
            visible: backend.query.length === 0
            currentIndex: backend.tabIndex
            onCurrentIndexChanged: backend.tabIndex = currentIndex
            TabButton {
                objectName: "currentTab"
                text: "Current Events"
                font.capitalization: Font.MixedCase
            }
            TabButton {
                objectName: "pastTab"
                text: "Past Events"
                font.capitalization: Font.MixedCase
            }
        }
        Row {
            visible: backend.query.length > 0
            spacing: 6
            MaterialIcon {
                name: "search"
                size: 16
                color: Theme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                objectName: "searchLine"
                text: backend.searchLine
                font.italic: true
                color: Theme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        // Results.
        Item {
            objectName: "resultArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "loadingIndicator"
                anchors.centerIn: parent
                visible: backend.state === "loading"
                running: visible
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                visible: backend.state === "error"
                spacing: 12
                Rectangle {
                    objectName: "errorPanel"
                    Layout.fillWidth: true
                    implicitHeight: errorRow.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
                    border.width: 1
                    border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.4)
                    RowLayout {
                        id: errorRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        MaterialIcon {
                            name: "error"
                            color: Theme.error
                        }
                        Label {
                            objectName: "errorMessage"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: backend.errorMessage
                            color: Theme.error
                        }
                    }
                }
                OutlineButton {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Retry"
                    iconName: "refresh"
                    onClicked: backend.retry()
                }
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                visible: backend.state === "data" && backend.events.length === 0
                spacing: 6
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "event_busy"
                    size: 64
                    color: Theme.mutedIcon
                }
                Label {
                    objectName: "emptyTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: backend.emptyTitle
                    font.pixelSize: 16
                }
                Label {
                    objectName: "emptySubtitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: backend.emptySubtitle
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
            ListView {
                objectName: "eventList"
                anchors.fill: parent
                visible: backend.state === "data" && backend.events.length > 0
                clip: true
                spacing: 8
                model: backend.events
                ScrollBar.vertical: ScrollBar {}
                delegate: EventListItem {
                    required property var modelData
                    width: ListView.view.width
                    event: modelData
                }
            }
        }

        OutlineButton {
            objectName: "addExternalButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            text: "Add External Event"
            iconName: "public"
            onClicked: backend.addExternalEvent()
        }
    }
}
