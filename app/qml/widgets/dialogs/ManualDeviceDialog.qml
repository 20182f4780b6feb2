import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Add Device Manually": a capture device by its IPv4 address (port 6000 unless given),
// with link-local suggestions and an optional connection test. The address is checked only
// on "Add Device", Enter or the test icon; its message stays until the next check. Answers
// {"host", "port"}; "Cancel" or a click outside answers nothing.
ServiceDialog {
    id: dialog

    required property AppScope scope

    objectName: "manualDeviceDialog"
    title: "Add Device Manually"
    width: Math.min(400 + leftPadding + rightPadding, windowWidth - 48)

    ManualDeviceBackend {
        id: backend
        scope: dialog.scope
    }

    function submit() {
        const answer = backend.submit(field.text)
        if (answer)
            dialog.finish(answer)
    }

    ScrollView {
        id: scroller
        width: dialog.availableWidth
        implicitHeight: Math.min(content.implicitHeight, dialog.windowHeight - 220)
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: content
            // A gutter as wide as the scroll bar, which is drawn over the content.
            width: scroller.availableWidth - scroller.ScrollBar.vertical.width
            spacing: 10

            // Direct-cable networks: the device is likely x.y.z.1 of each.
            ColumnLayout {
                objectName: "suggestions"
                visible: backend.suggestions.length > 0
                Layout.fillWidth: true
                spacing: 8
                Label {
                    text: "Link-Local Networks Detected"
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: "Your computer has link-local addresses. The device may be on the same subnet:"
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: backend.suggestions
                        delegate: NetworkActionButton {
                            required property string modelData
                            objectName: "suggestionChip"
                            text: modelData
                            iconName: "cable"
                            background: Rectangle {
                                radius: 16
                                color: "#EEEEEE"
                            }
                            onClicked: field.text = modelData
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.dividerLine
                }
            }

            Label {
                text: "Device IP Address"
                font.pixelSize: 12
                color: field.activeFocus ? Theme.primary : Theme.secondaryText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                TextField {
                    id: field
                    objectName: "addressField"
                    Layout.fillWidth: true
                    placeholderText: "192.168.1.100 or 192.168.1.100:6000"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    Component.onCompleted: forceActiveFocus()
                    onAccepted: dialog.submit()
                }
                BusyIndicator {
                    objectName: "testSpinner"
                    visible: backend.testing
                    running: visible
                    implicitWidth: 28
                    implicitHeight: 28
                }
                IconButton {
                    objectName: "testButton"
                    visible: !backend.testing
                    iconName: "network_check"
                    tip: "Test Connection"
                    onClicked: backend.testConnection(field.text)
                }
            }
            Label {
                objectName: "validationMessage"
                visible: backend.validationMessage.length > 0
                Layout.fillWidth: true
                text: backend.validationMessage
                color: Theme.error
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: "Enter IP address, optionally with port (default: 6000)"
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }

            HelpBox {
                objectName: "probeResult"
                visible: backend.resultMessage.length > 0
                Layout.fillWidth: true
                tint: backend.resultSuccess ? "#4CAF50" : "#F44336"
                textColor: tint
                iconName: backend.resultSuccess ? "check_circle" : "error"
                text: backend.resultMessage
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: dialog.finish(null)
        }
        Button {
            objectName: "addDeviceButton"
            text: "Add Device"
            highlighted: true
            font.capitalization: Font.MixedCase
            Material.background: Theme.primary
            onClicked: dialog.submit()
        }
    }
}
