import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Sync Options": how far back an event's photos are fetched. Closes only through its two
// buttons: "Cancel" answers "cancel", "Start Sync" the chosen start (or "all").
ServiceDialog {
    id: dialog

    property string selected: SyncOptions.initialChoice

    objectName: "syncOptionsDialog"
    title: "Sync Options"
    width: Math.min(400, windowWidth - 48)
    closePolicy: Popup.NoAutoClose

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 0
        Repeater {
            model: SyncOptions.choices
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 0
                Rectangle {
                    visible: modelData.dividerBefore
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    implicitHeight: 1
                    color: Theme.dividerLine
                }
                RadioDelegate {
                    id: choice
                    objectName: "choice_" + modelData.value
                    Layout.fillWidth: true
                    topPadding: 4
                    bottomPadding: 4
                    // With a text the indicator keeps to the row's end instead of its middle.
                    text: modelData.title
                    checked: dialog.selected === modelData.value
                    onClicked: dialog.selected = modelData.value
                    contentItem: ColumnLayout {
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            Layout.rightMargin: choice.indicator.width + choice.spacing
                            text: choice.text
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            Layout.rightMargin: choice.indicator.width + choice.spacing
                            text: modelData.subtitle
                            font.pixelSize: 12
                            color: Theme.secondaryText
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }
    }

    footer: Pane {
        padding: 8
        leftPadding: 16
        rightPadding: 16
        RowLayout {
            anchors.fill: parent
            TextButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: dialog.finish("cancel")
            }
            Item { Layout.fillWidth: true }
            FilledButton {
                objectName: "startSyncButton"
                text: "Start Sync"
                onClicked: dialog.finish(SyncOptions.answer(dialog.selected))
            }
        }
    }
}
