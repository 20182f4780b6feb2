import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The web server card: the addresses of the station's web server (the published local
// name first, as recommended) and the PIN that guards its API.
Card {
    id: card

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "WebServerCard"

    WebServerPageBackend {
        id: backend
        scope: card.scope
    }

    component ThinDivider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: 1
        color: Theme.dividerLine
    }

    // One address, underlined in monospace; a tap opens it.
    component AddressLine: RowLayout {
        id: line
        required property string url
        property bool primary: false
        objectName: "addressLine"
        Layout.fillWidth: true
        spacing: 8

        Rectangle {
            objectName: "recommendedBadge"
            visible: line.primary
            radius: 4
            color: "#E8F5E9"
            border.color: "#43A047"
            implicitWidth: badge.implicitWidth + 12
            implicitHeight: badge.implicitHeight + 4
            Label {
                id: badge
                anchors.centerIn: parent
                text: "Recommended"
                font.pixelSize: 11
                font.weight: Font.Medium
                color: "#2E7D32"
            }
        }
        Label {
            objectName: "addressText"
            Layout.fillWidth: true
            text: line.url
            font.family: "monospace"
            font.underline: true
            font.weight: line.primary ? Font.Medium : Font.Normal
            color: "#1565C0"
            elide: Text.ElideRight
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: backend.openAddress(line.url)
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 4

        RowLayout {
            spacing: 8
            MaterialIcon {
                name: "language"
                color: Theme.primary
            }
            Label {
                text: "Web Server"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Access the Velloway from another device on the same network."
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }

        ThinDivider {}

        ColumnLayout {
            objectName: "addressSection"
            Layout.fillWidth: true
            spacing: 6

            Label {
                text: "Access from another device:"
                font.weight: Font.Medium
                color: Theme.text
            }
            Label {
                objectName: "serverNotRunning"
                visible: !backend.running
                text: "Server not running"
                font.italic: true
                color: Theme.secondaryText
            }
            AddressLine {
                visible: backend.running && backend.localUrl.length > 0
                url: backend.localUrl
                primary: true
            }
            Repeater {
                model: backend.running ? backend.networkUrls : []
                delegate: AddressLine {
                    required property string modelData
                    url: modelData
                }
            }
        }

        ThinDivider {}

        RowLayout {
            objectName: "pinRow"
            Layout.fillWidth: true
            spacing: 12

            MaterialIcon {
                objectName: "pinLock"
                name: backend.hasPin ? "lock" : "lock_open"
                color: backend.hasPin ? "#2E7D32" : "#9E9E9E"
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "PIN Protection"
                    font.pixelSize: 15
                    color: Theme.text
                }
                Label {
                    objectName: "pinSubtitle"
                    Layout.fillWidth: true
                    text: backend.pinSubtitle
                    font.pixelSize: 12
                    color: backend.hasPin ? "#2E7D32" : "#EF6C00"
                    wrapMode: Text.Wrap
                }
            }
            IconButton {
                objectName: "removePinButton"
                visible: backend.hasPin
                iconName: "delete"
                tip: "Remove PIN"
                onClicked: backend.clearPin()
            }
            IconButton {
                objectName: "changePinButton"
                visible: backend.hasPin
                iconName: "edit"
                tip: "Change PIN"
                onClicked: backend.showPinDialog()
            }
            IconButton {
                objectName: "setPinButton"
                visible: !backend.hasPin
                iconName: "add"
                tip: "Set PIN"
                onClicked: backend.showPinDialog()
            }
        }

        // While wrong PINs from the network have paused the web API: that it is paused, why,
        // and when it ends.
        Rectangle {
            objectName: "webPausedBox"
            visible: backend.webPaused
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: pausedRow.implicitHeight + 24
            radius: 8
            color: "#FFEBEE"
            border.color: "#E57373"

            RowLayout {
                id: pausedRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12
                MaterialIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "pause"
                    color: "#C62828"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "webPausedTitle"
                        text: "Web access paused"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "#C62828"
                    }
                    Label {
                        objectName: "webPausedReason"
                        Layout.fillWidth: true
                        text: backend.pauseReason
                        wrapMode: Text.Wrap
                        color: Theme.text
                    }
                    Label {
                        objectName: "webPausedEnd"
                        Layout.fillWidth: true
                        text: backend.pauseEnd
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
