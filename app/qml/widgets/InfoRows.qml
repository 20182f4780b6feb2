import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The rows of the per-photo dialogs, as the backend lists them: label and value rows
// (the label bold in a column at least 120 wide, as wide as the longest label so none is
// cut), dividers, section titles, bullets, a grey note and a red error line.
ColumnLayout {
    id: rows

    property var model: []
    readonly property real labelWidth: {
        let widest = 120
        for (const row of rows.model)
            if (row.kind === "row")
                widest = Math.max(widest, Math.ceil(boldMetrics.advanceWidth(row.label + ":")) + 1)
        return widest
    }

    spacing: 0

    // The labels' font: a label is bold in the font of the rows.
    Label {
        id: labelFont
        visible: false
        font.bold: true
    }
    FontMetrics {
        id: boldMetrics
        font: labelFont.font
    }

    Repeater {
        model: rows.model
        delegate: Loader {
            id: entry
            required property var modelData
            Layout.fillWidth: true
            sourceComponent: modelData.kind === "row" ? rowItem
                           : modelData.kind === "divider" ? dividerItem
                           : modelData.kind === "title" ? titleItem
                           : modelData.kind === "bullet" ? bulletItem
                           : modelData.kind === "note" ? noteItem
                           : errorItem

            Component {
                id: rowItem
                RowLayout {
                    objectName: "infoRow_" + entry.modelData.label
                    spacing: 8
                    Label {
                        objectName: "label"
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        Layout.preferredWidth: rows.labelWidth
                        Layout.maximumWidth: rows.labelWidth
                        text: entry.modelData.label + ":"
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "value"
                        Layout.fillWidth: true
                        text: entry.modelData.value
                        clip: true
                        wrapMode: Text.NoWrap
                    }
                }
            }
            Component {
                id: dividerItem
                Rectangle {
                    implicitHeight: 17
                    color: "transparent"
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Theme.dividerLine
                    }
                }
            }
            Component {
                id: titleItem
                Label {
                    objectName: "infoTitle_" + entry.modelData.text
                    bottomPadding: 4
                    text: entry.modelData.text
                    font.bold: true
                    font.pixelSize: 14
                }
            }
            Component {
                id: bulletItem
                Label {
                    leftPadding: 8
                    text: entry.modelData.text
                    font.pixelSize: entry.modelData.size
                    wrapMode: Text.Wrap
                }
            }
            Component {
                id: noteItem
                Label {
                    text: entry.modelData.text
                    color: "grey"
                    font.italic: true
                }
            }
            Component {
                id: errorItem
                Label {
                    objectName: "errorLine"
                    text: entry.modelData.text
                    color: "red"
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
