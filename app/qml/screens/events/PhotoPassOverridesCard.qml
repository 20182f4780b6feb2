import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The event's photo pass overrides: paid or unpaid passes and a display name, stored only
// by "Save". Loaded once per card.
Card {
    id: card

    required property AppScope scope
    required property string eventcode

    objectName: "_PhotoPassOverridesCard"

    PhotoPassOverridesBackend {
        id: backend
        scope: card.scope
        eventcode: card.eventcode
    }

    ColumnLayout {
        width: card.availableWidth
        spacing: 12

        BusyIndicator {
            objectName: "overridesLoading"
            visible: !backend.loaded
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }

        RowLayout {
            visible: backend.loaded
            spacing: 16
            MaterialIcon {
                name: "qr_code"
                color: Theme.primary
            }
            ColumnLayout {
                spacing: 2
                Label {
                    text: "Photo Pass"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                Label {
                    text: "Per-event overrides for Photo Pass printing"
                    color: "grey"
                }
            }
        }
        Rectangle {
            visible: backend.loaded
            Layout.fillWidth: true
            height: 1
            color: Theme.dividerLine
        }
        RowLayout {
            visible: backend.loaded
            Layout.fillWidth: true
            // Its texts fill the row, so the switch stands at the card's end (a column of
            // texts that do not fill cannot grow, and the switch would follow the text).
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: "Paid Passes"
                    font.pixelSize: 16
                }
                Label {
                    Layout.fillWidth: true
                    objectName: "paidSubtitle"
                    text: backend.paid ? "Passes for this event are paid" : "Passes for this event are unpaid"
                    color: backend.paid ? "green" : "grey"
                }
            }
            Switch {
                objectName: "paidSwitch"
                checked: backend.paid
                onToggled: backend.paid = checked
            }
        }
        ColumnLayout {
            visible: backend.loaded
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: "Display Name (optional)"
                color: Theme.secondaryText
                font.pixelSize: 12
            }
            TextField {
                objectName: "displayNameField"
                Layout.fillWidth: true
                placeholderText: "Leave blank to use event name"
                text: backend.displayName
                onTextEdited: backend.displayName = text
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    implicitHeight: 44
                    radius: 4
                    color: "transparent"
                    border.width: parent.activeFocus ? 2 : 1
                    border.color: parent.activeFocus ? Theme.primary : Theme.divider
                }
            }
        }
        FilledButton {
            objectName: "saveOverridesButton"
            visible: backend.loaded
            Layout.fillWidth: true
            iconName: "save"
            text: "Save"
            onClicked: backend.save()
        }
    }
}
