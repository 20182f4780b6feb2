import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// "Pick a Color": saturation and value square, hue slider and a hex entry, no
// transparency. "Select" answers the colour last picked (the starting one when nothing was
// touched) as ARGB with the starting alpha; "Cancel" answers nothing.
ServiceDialog {
    id: dialog

    // The starting colour as ARGB.
    readonly property real startArgb: dialogArguments.color === undefined ? 4278190080 : Number(dialogArguments.color)
    readonly property real startAlpha: Math.floor(startArgb / 16777216)
    readonly property color startColor: Qt.rgba(((startArgb >> 16) & 255) / 255, ((startArgb >> 8) & 255) / 255,
                                                (startArgb & 255) / 255, 1)
    property real hue: Math.max(0, startColor.hsvHue)
    property real saturation: startColor.hsvSaturation
    property real value: startColor.hsvValue
    readonly property color picked: Qt.hsva(hue, saturation, value, 1)

    objectName: "passColorPickerDialog"
    title: "Pick a Color"
    width: Math.min(340, windowWidth - 48)

    function answerArgb() {
        const r = Math.round(picked.r * 255), g = Math.round(picked.g * 255), b = Math.round(picked.b * 255)
        return startAlpha * 16777216 + r * 65536 + g * 256 + b
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        // Saturation left to right, value top to bottom, at the current hue.
        Rectangle {
            id: square
            objectName: "saturationValueArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 180
            color: Qt.hsva(dialog.hue, 1, 1, 1)
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "white" }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: "black" }
                }
            }
            Rectangle {
                x: dialog.saturation * square.width - 7
                y: (1 - dialog.value) * square.height - 7
                width: 14
                height: 14
                radius: 7
                color: "transparent"
                border.width: 2
                border.color: dialog.value > 0.5 ? "black" : "white"
            }
            MouseArea {
                anchors.fill: parent
                function pick(mouse) {
                    dialog.saturation = Math.min(1, Math.max(0, mouse.x / width))
                    dialog.value = 1 - Math.min(1, Math.max(0, mouse.y / height))
                }
                onPressed: (mouse) => pick(mouse)
                onPositionChanged: (mouse) => pick(mouse)
            }
        }

        Slider {
            objectName: "hueSlider"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: dialog.hue
            onMoved: dialog.hue = value
            background: Rectangle {
                x: parent.leftPadding
                y: parent.topPadding + parent.availableHeight / 2 - height / 2
                width: parent.availableWidth
                height: 10
                radius: 5
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "#FF0000" }
                    GradientStop { position: 0.17; color: "#FFFF00" }
                    GradientStop { position: 0.33; color: "#00FF00" }
                    GradientStop { position: 0.5; color: "#00FFFF" }
                    GradientStop { position: 0.67; color: "#0000FF" }
                    GradientStop { position: 0.83; color: "#FF00FF" }
                    GradientStop { position: 1.0; color: "#FF0000" }
                }
            }
        }

        RowLayout {
            spacing: 8
            Rectangle {
                objectName: "pickedSwatch"
                width: 36
                height: 36
                radius: 4
                color: dialog.picked
                border.width: 1
                border.color: "#9E9E9E"
            }
            TextField {
                id: hexField
                objectName: "hexField"
                Layout.fillWidth: true
                text: PassColors.hexOf(dialog.picked)
                font.family: "monospace"
                onTextEdited: {
                    const parsed = PassColors.colorFromHex(text)
                    if (parsed === undefined || parsed === null)
                        return
                    dialog.hue = Math.max(0, parsed.hsvHue)
                    dialog.saturation = parsed.hsvSaturation
                    dialog.value = parsed.hsvValue
                }
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        TextButton {
            objectName: "selectButton"
            text: "Select"
            onClicked: dialog.finish(dialog.answerArgb())
        }
    }
}
