import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Auto-Print Types" of one event: which cloud image types print by themselves, and the
// copies added to each new photo.
ServiceDialog {
    id: dialog

    required property AppScope scope
    readonly property alias backend: backend

    objectName: "cloudAutoprintDialog"
    title: "Auto-Print Types"

    CloudAutoprintBackend {
        id: backend
        scope: dialog.scope
        eventcode: dialog.dialogArguments.eventcode || ""
        onCloseRequested: dialog.finish(null)
    }

    ColumnLayout {
        spacing: 0

        Item {
            objectName: "loadingArea"
            visible: backend.loading || backend.errorText.length > 0
            Layout.preferredWidth: 300
            Layout.preferredHeight: 200

            BusyIndicator {
                anchors.centerIn: parent
                visible: backend.loading
                running: visible
            }
            ColumnLayout {
                anchors.centerIn: parent
                visible: !backend.loading && backend.errorText.length > 0
                spacing: 8
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error"
                    size: 40
                    color: Theme.error
                }
                Label {
                    objectName: "loadError"
                    Layout.alignment: Qt.AlignHCenter
                    text: backend.errorText
                }
                OutlineButton {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Retry"
                    onClicked: backend.load()
                }
            }
        }

        ScrollView {
            objectName: "editor"
            visible: !backend.loading && backend.errorText.length === 0
            Layout.preferredWidth: 350
            Layout.preferredHeight: Math.min(editor.implicitHeight, dialog.windowHeight - 220)
            contentWidth: 350
            clip: true

            ColumnLayout {
                id: editor
                width: 350
                spacing: 6

                Label {
                    text: "Auto-print these image types:"
                    font.weight: Font.Medium
                }
                Repeater {
                    model: backend.types
                    delegate: CheckBox {
                        required property var modelData
                        objectName: "typeCheck_" + modelData.type
                        text: modelData.label
                        checked: backend.enabledTypes.indexOf(modelData.type) >= 0
                        enabled: !backend.saving
                        onToggled: backend.setTypeEnabled(modelData.type, checked)
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    implicitHeight: 1
                    color: Theme.dividerLine
                }
                Label {
                    text: "Additional Copies:"
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "explanation"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: backend.explanation
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                RowLayout {
                    spacing: 8
                    IconButton {
                        objectName: "decreaseButton"
                        iconName: "remove"
                        tip: "Decrease additional copies"
                        enabled: backend.canDecrease
                        onClicked: backend.decrease()
                    }
                    Rectangle {
                        implicitWidth: 56
                        implicitHeight: 36
                        radius: 4
                        border.width: 1
                        border.color: "#BDBDBD"
                        Label {
                            objectName: "copiesText"
                            anchors.centerIn: parent
                            text: String(backend.additionalCopies)
                            font.pixelSize: 16
                            font.bold: true
                        }
                    }
                    IconButton {
                        objectName: "increaseButton"
                        iconName: "add"
                        tip: "Increase additional copies"
                        enabled: backend.canIncrease
                        onClicked: backend.increase()
                    }
                }
                // The warning keeps its room while it is hidden: the dialog does not move
                // when it shows.
                Item {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    implicitHeight: noTypesWarning.height
                    Rectangle {
                        id: noTypesWarning
                        objectName: "noTypesWarning"
                        visible: backend.noTypes
                        width: parent.width
                        height: warningRow.implicitHeight + 20
                        radius: 6
                        color: "#FFF3E0"
                        border.width: 1
                        border.color: "#FFB74D"
                        RowLayout {
                            id: warningRow
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 8
                            MaterialIcon {
                                name: "warning"
                                size: 20
                                color: "#EF6C00"
                            }
                            Label {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: "No image types selected. Cloud photos will not auto-print."
                                font.pixelSize: 12
                                color: "#E65100"
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            enabled: !backend.saving
            onClicked: dialog.finish(null)
        }
        Button {
            id: saveButton
            objectName: "saveButton"
            text: "Save"
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: Theme.primary
            enabled: backend.canSave
            contentItem: Item {
                implicitWidth: saveLabel.implicitWidth
                implicitHeight: saveLabel.implicitHeight
                Label {
                    id: saveLabel
                    anchors.centerIn: parent
                    visible: !backend.saving
                    text: "Save"
                    color: saveButton.enabled ? Theme.primary : Theme.secondaryText
                    font.weight: Font.Medium
                }
                BusyIndicator {
                    objectName: "savingIndicator"
                    anchors.centerIn: parent
                    visible: backend.saving
                    running: visible
                    width: 24
                    height: 24
                }
            }
            onClicked: backend.save()
        }
    }
}
