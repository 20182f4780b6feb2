import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "How Many Copies?" over the kiosk: 1 to 10 with round minus and plus (disabled at the
// ends), "Cancel" (nothing) and "Print <n>" (the count). A tap outside answers nothing.
// Every button is at least 64 px each way, for a guest's finger on a full-HD screen.
// For its first moments it takes no press, inside or outside: a quick second tap on the
// PRINT that opened it would otherwise land outside it and cancel it.
ServiceDialog {
    id: dialog

    readonly property color accent: "#FF8800"
    readonly property bool takesPresses: counter.takesPresses

    objectName: "kioskCopiesDialog"
    Material.theme: Material.Dark
    Material.accent: accent
    padding: 32
    background: Rectangle { color: "#1E1E1E"; radius: 16 }
    // The kiosk is dark: so is the veil behind its dialogs.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    closePolicy: takesPresses ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

    KioskCopiesCounter { id: counter }

    component CountButton: Button {
        id: round
        property string iconName
        implicitWidth: 64
        implicitHeight: 64
        topInset: 0
        bottomInset: 0
        opacity: enabled ? 1 : 0.38
        background: Rectangle {
            radius: width / 2
            color: round.down ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(1, 1, 1, 0.12)
        }
        contentItem: MaterialIcon {
            name: round.iconName
            size: 40
            color: "white"
        }
    }
    // The whole button is the target: no inset around its background.
    component PromptButton: Button {
        implicitHeight: 64
        implicitWidth: Math.max(128, implicitContentWidth + leftPadding + rightPadding)
        topInset: 0
        bottomInset: 0
        font.pixelSize: 18
    }

    Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        Column {
            id: content
            spacing: 24

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "How Many Copies?"
                color: "white"
                font.pixelSize: 24
                font.weight: Font.Medium
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 32
                CountButton {
                    objectName: "minusButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "remove_circle_outline"
                    enabled: counter.canDecrease
                    onClicked: counter.decrease()
                }
                Label {
                    objectName: "copiesCount"
                    width: 80
                    horizontalAlignment: Text.AlignHCenter
                    text: counter.count
                    color: "white"
                    font.pixelSize: 64
                    font.bold: true
                }
                CountButton {
                    objectName: "plusButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "add_circle_outline"
                    enabled: counter.canIncrease
                    onClicked: counter.increase()
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                PromptButton {
                    objectName: "cancelButton"
                    flat: true
                    text: "Cancel"
                    Material.foreground: Qt.rgba(1, 1, 1, 0.54)
                    onClicked: dialog.finish(null)
                }
                PromptButton {
                    objectName: "printButton"
                    highlighted: true
                    text: "Print " + counter.count
                    Material.accent: dialog.accent
                    Material.foreground: "white"
                    onClicked: dialog.finish(counter.count)
                }
            }
        }

        // Over the buttons while the prompt settles: their presses go nowhere.
        MouseArea {
            objectName: "settlingGuard"
            anchors.fill: parent
            visible: !dialog.takesPresses
        }
    }
}
