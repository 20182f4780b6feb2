import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// One check of the set-up page: icon, bold title and description with the status pill at
// the right; below them the card's buttons (when it has any) and an optional checklist.
Card {
    id: section

    // {"title", "icon", "description", "pill", "actions": [{"id", "label", "icon", "filled", "enabled"}]}
    property var card: ({})
    // Shown below the buttons, stretched to the card's width.
    property Component checklist: null

    signal actionClicked(string action)

    ColumnLayout {
        width: parent.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                name: section.card.icon || ""
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: section.card.title || ""
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    objectName: "cardDescription"
                    Layout.fillWidth: true
                    text: section.card.description || ""
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            SetupStatusPill {
                Layout.alignment: Qt.AlignTop
                verdict: section.card.pill || ({})
            }
        }
        Flow {
            Layout.fillWidth: true
            visible: (section.card.actions || []).length > 0
            spacing: 8
            Repeater {
                model: section.card.actions || []
                delegate: NetworkActionButton {
                    required property var modelData
                    objectName: "action_" + modelData.id
                    text: modelData.label
                    iconName: modelData.icon
                    filled: modelData.filled
                    enabled: modelData.enabled
                    onClicked: section.actionClicked(modelData.id)
                }
            }
        }
        Loader {
            Layout.fillWidth: true
            active: section.checklist !== null
            visible: active
            sourceComponent: section.checklist
        }
    }
}
