import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The Photo Pass page: one card summing up the pass design, with the ways to the
// designer and to the pre-print batch. Drawn again whenever the design changes.
OperationsPage {
    id: page

    required property AppScope scope

    objectName: "PhotoPassDestination"

    PhotoPassPageBackend {
        id: backend
        scope: page.scope
    }

    Card {
        objectName: "photoPassCard"
        width: parent.width

        ColumnLayout {
            width: parent.width
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                MaterialIcon { name: "qr_code"; color: Theme.primary; size: 28 }
                Label {
                    Layout.fillWidth: true
                    text: "Photo Pass"
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                OutlinedButton {
                    id: preprintButton
                    objectName: "preprintButton"
                    text: "Pre-Print"
                    enabled: backend.canPreprint
                    onClicked: backend.openPreprint()
                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon {
                            name: "print"
                            size: 18
                            color: preprintButton.enabled ? Theme.primary : Theme.dividerLine
                        }
                        Label {
                            text: preprintButton.text
                            color: preprintButton.enabled ? Theme.primary : Theme.dividerLine
                        }
                    }
                }
                Button {
                    objectName: "designEditorButton"
                    text: "Design Editor"
                    highlighted: true
                    font.capitalization: Font.MixedCase
                    onClicked: backend.openDesignEditor()
                }
            }
            Label {
                Layout.fillWidth: true
                text: "Design and print QR-coded photo passes for event attendees."
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.dividerLine }
            Repeater {
                model: backend.summaryLines
                delegate: Label {
                    required property string modelData
                    required property int index
                    objectName: "summaryLine_" + index
                    Layout.fillWidth: true
                    text: modelData
                    elide: Text.ElideRight
                }
            }
            Label {
                objectName: "noPrinterLine"
                visible: !backend.hasPrinter
                Layout.fillWidth: true
                text: "No printer selected. Open the Design Editor to configure."
                font.italic: true
                color: "#FFA000"
                wrapMode: Text.Wrap
            }
        }
    }
}
