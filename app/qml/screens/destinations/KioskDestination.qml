import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Velloway

// Kiosk Mode: the guest kiosk's seven settings, each row live from the print controller,
// and "Launch Kiosk", which turns full screen on and pushes the kiosk over the app.
Flickable {
    id: page

    required property AppScope scope

    objectName: "KioskDestination"
    contentWidth: width
    contentHeight: limit.implicitHeight + 32
    boundsBehavior: Flickable.DragOverBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    KioskDestinationBackend {
        id: backend
        objectName: "kioskDestinationBackend"
        scope: page.scope
        window: page.Window.window
        onOpenKiosk: page.openKiosk()
    }

    // The kiosk page over the whole app, fading in.
    function openKiosk() {
        const app = page.Window.window ? findPages(page) : null
        if (!app)
            return
        app.push(Qt.resolvedUrl("../kiosk/KioskScreen.qml"), { scope: page.scope }, StackView.Transition)
    }
    function findPages(item) {
        for (let at = item; at; at = at.parent)
            if (at.StackView.view)
                return at.StackView.view
        return null
    }

    component SettingRow: RowLayout {
        id: row
        property string title
        property string subtitle
        default property alias controls: trailing.data
        Layout.fillWidth: true
        Layout.minimumHeight: 64
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: 16
            }
            Label {
                objectName: "subtitle"
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: Theme.secondaryText
                font.pixelSize: 14
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        RowLayout {
            id: trailing
            spacing: 8
        }
    }

    LimitWidth {
        id: limit
        x: 24
        y: 16
        width: page.width - 48

        Card {
            width: parent.width
            padding: 16

            ColumnLayout {
                width: parent.width
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    MaterialIcon { name: "tv"; size: 28; color: Theme.primary }
                    Label {
                        text: "Kiosk Mode"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }
                    Rectangle {
                        objectName: "betaBadge"
                        implicitWidth: beta.implicitWidth + 12
                        implicitHeight: beta.implicitHeight + 4
                        radius: 4
                        color: "#FFDCC2"
                        Label {
                            id: beta
                            anchors.centerIn: parent
                            text: "BETA"
                            font.pixelSize: 11
                            font.bold: true
                            color: "#2E1500"
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "launchButton"
                        highlighted: true
                        text: "Launch Kiosk"
                        Material.accent: Theme.primary
                        Material.foreground: "white"
                        leftPadding: 44
                        onClicked: backend.launchKiosk()
                        MaterialIcon {
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "fullscreen"
                            size: 20
                            color: "white"
                        }
                    }
                }

                Label {
                    Layout.fillWidth: true
                    text: "Fullscreen photo viewer for events. Use the Exit PIN to return to normal mode."
                    color: "grey"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.dividerLine
                }

                SettingRow {
                    objectName: "photoSourceRow"
                    title: "Photo Source"
                    ComboBox {
                        objectName: "photoSourceBox"
                        implicitWidth: 200
                        model: ["All Events", "Selected Event"]
                        currentIndex: backend.sourceIndex
                        onActivated: index => backend.setSourceIndex(index)
                    }
                }
                SettingRow {
                    objectName: "eventRow"
                    visible: backend.eventRowShown
                    title: "Event"
                    subtitle: backend.eventSubtitle
                    TextButton {
                        objectName: "chooseEventButton"
                        text: "Choose"
                        onClicked: backend.chooseEvent()
                    }
                }
                SettingRow {
                    objectName: "idleVideoRow"
                    title: "Idle Video"
                    subtitle: backend.videoSubtitle
                    IconButton {
                        objectName: "clearVideoButton"
                        visible: backend.hasVideo
                        iconName: "clear"
                        tip: "Clear"
                        onClicked: backend.clearVideo()
                    }
                    TextButton {
                        objectName: "chooseVideoButton"
                        text: "Choose"
                        onClicked: backend.chooseVideo()
                    }
                }
                SettingRow {
                    objectName: "exitPinRow"
                    title: "Exit PIN"
                    subtitle: backend.pinSubtitle
                    TextButton {
                        objectName: "changePinButton"
                        text: "Change"
                        onClicked: backend.changePin()
                    }
                }
                SettingRow {
                    objectName: "slideshowRow"
                    title: "Enable Slideshow"
                    subtitle: backend.slideshowSubtitle
                    Switch {
                        objectName: "slideshowSwitch"
                        checked: backend.slideshowEnabled
                        onToggled: backend.setSlideshowEnabled(checked)
                    }
                }
                SettingRow {
                    objectName: "intervalRow"
                    visible: backend.slideshowEnabled
                    title: "Slideshow Interval"
                    ComboBox {
                        objectName: "intervalBox"
                        implicitWidth: 120
                        model: backend.intervalChoices.map(value => value + "s")
                        currentIndex: backend.intervalChoices.indexOf(backend.slideshowInterval)
                        onActivated: index => backend.setSlideshowInterval(backend.intervalChoices[index])
                    }
                }
                SettingRow {
                    objectName: "timeoutRow"
                    visible: backend.slideshowEnabled
                    title: "Inactivity Timeout"
                    ComboBox {
                        objectName: "timeoutBox"
                        implicitWidth: 120
                        model: backend.timeoutChoices.map(value => value + "s")
                        currentIndex: backend.timeoutChoices.indexOf(backend.inactivityTimeout)
                        onActivated: index => backend.setInactivityTimeout(backend.timeoutChoices[index])
                    }
                }
            }
        }
    }
}
