import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Enter PIN to Exit": one dot per digit of the PIN (only its length is given), the
// keypad and "Cancel". The right PIN answers true at its last digit; "Cancel" answers
// false; a tap outside answers nothing. A wrong PIN shows "Incorrect PIN" until the next
// key. The digits are checked by the print controller; they never leave the pad. After 5
// wrong PINs in a row the keys are off for 30 s, with the time left under the dots.
ServiceDialog {
    id: dialog

    required property AppScope scope

    objectName: "kioskPinDialog"
    Material.theme: Material.Dark
    padding: 32
    background: Rectangle { color: "#1E1E1E"; radius: 16 }
    // The kiosk is dark: so is the veil behind its dialogs.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    KioskPinPad {
        id: pad
        scope: dialog.scope
        length: dialog.dialogArguments.length || 0
        guard: dialog.dialogArguments.guard || null
        onAccepted: dialog.finish(true)
    }

    component Key: Item {
        id: key
        property string label
        property bool faint: false
        signal pressed()
        width: 80
        height: 80
        Button {
            objectName: "key_" + key.label
            anchors.centerIn: parent
            width: 72
            height: 72
            opacity: enabled ? 1 : 0.38
            background: Rectangle {
                radius: 36
                color: Qt.rgba(1, 1, 1, (key.faint ? 0.12 : 0.24) * (parent.down ? 1.6 : 1))
            }
            contentItem: Label {
                text: key.label
                color: "white"
                font.pixelSize: key.faint ? 14 : 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: key.pressed()
        }
    }

    Column {
        spacing: 16

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Enter PIN to Exit"
            color: "white"
            font.pixelSize: 24
            font.weight: Font.Medium
        }
        Row {
            objectName: "pinDots"
            anchors.horizontalCenter: parent.horizontalCenter
            Repeater {
                model: pad.length
                delegate: Item {
                    required property int index
                    width: 36
                    height: 20
                    Rectangle {
                        objectName: "pinDot"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        radius: 10
                        color: index < pad.entered ? "white" : Qt.rgba(1, 1, 1, 0.24)
                    }
                }
            }
        }
        // The message line keeps its room while it is empty: the keys below it never move.
        Item {
            objectName: "pinMessageLine"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(errorText.implicitWidth, lockedText.implicitWidth)
            height: errorText.implicitHeight
            Label {
                id: errorText
                objectName: "pinError"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: pad.error
                text: "Incorrect PIN"
                color: "#F44336"
                font.pixelSize: 16
            }
            Label {
                id: lockedText
                objectName: "pinLocked"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: pad.locked
                text: pad.lockText
                color: "#F44336"
                font.pixelSize: 16
            }
        }
        Grid {
            objectName: "keypad"
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "DEL"]
                delegate: Item {
                    required property string modelData
                    width: 80
                    height: 80
                    Key {
                        visible: modelData.length > 0
                        enabled: !pad.locked
                        label: modelData
                        faint: modelData === "DEL"
                        onPressed: modelData === "DEL" ? pad.deleteDigit() : pad.addDigit(modelData)
                    }
                }
            }
        }
        Button {
            objectName: "cancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: "Cancel"
            font.pixelSize: 16
            Material.foreground: Qt.rgba(1, 1, 1, 0.54)
            onClicked: dialog.finish(false)
        }
    }
}
