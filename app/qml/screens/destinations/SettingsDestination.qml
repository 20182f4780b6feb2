import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The station's settings: the quick start guide's place, auto-delete, QR codes on prints,
// the actions, help links, a live clock and the version text that hides the debug switch.
OperationsPage {
    id: page

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "SettingsDestination"
    spacing: 16

    SettingsPageBackend {
        id: backend
        scope: page.scope
    }

    // The quick start guide, shown while backend.guideShown; otherwise it takes no room.
    Item {
        objectName: "quickStartGuideSlot"
        width: parent.width
        height: childrenRect.height
        visible: backend.guideShown
        QuickStartGuide { width: parent.width; scope: page.scope; completed: backend.guideCompleted; onDismiss: backend.dismissQuickStart() }
    }

    AutoDeleteCard {
        width: parent.width
        backend: page.backend
    }

    QrOnPrintsCard {
        width: parent.width
        backend: page.backend
    }

    SettingsActions {
        width: parent.width
        backend: page.backend
    }

    // Help links.
    Column {
        width: parent.width
        spacing: 0
        TextButton {
            objectName: "helpLink"
            anchors.horizontalCenter: parent.horizontalCenter
            contentItem: Row {
                spacing: 6
                MaterialIcon { name: "help_outline"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: "Need more help? View full setup guide"
                    color: Theme.primary
                    font.weight: Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
                MaterialIcon { name: "open_in_new"; size: 16; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: backend.openHelpLink()
        }
        TextButton {
            objectName: "guideLink"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: backend.showGuideLink
            contentItem: Row {
                spacing: 6
                MaterialIcon { name: "menu_book"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: "View Step-by-Step Setup Guide"
                    color: Theme.primary
                    font.weight: Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: backend.showQuickStartGuide()
        }
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.dividerLine
    }

    // The clock: figures of one width, so the line stands still as the seconds change.
    Row {
        objectName: "clockRow"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        MaterialIcon {
            name: "schedule"
            size: 18
            color: Theme.mutedIcon
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "clockText"
            anchors.verticalCenter: parent.verticalCenter
            text: backend.clockText
            font.family: AppFonts.tabularFigures
            font.pixelSize: 13
            color: Theme.secondaryText
        }
    }

    // The footer: the version text (five quick taps switch debug mode) and the update.
    Column {
        width: parent.width
        spacing: 4
        Label {
            objectName: "versionText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: backend.versionText
            color: Theme.secondaryText
            padding: 6
            TapHandler { onTapped: backend.tapVersion() }
        }
        TextButton {
            objectName: "updateButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: backend.updateText.length > 0
            Material.foreground: "#FF9800"
            contentItem: Row {
                spacing: 6
                MaterialIcon { name: "download"; size: 18; color: "#FF9800"; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: backend.updateText
                    color: "#FF9800"
                    font.weight: Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: backend.openUpdate()
        }
    }
}
