import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The "Printers" card of the printers page: the printers that can print with the choice
// and each one's configuration, "Refresh printers", and the app-wide print settings
// (automatic printing, the test print on (re)connection, the default margins).
Card {
    id: section

    required property AppScope scope

    objectName: "PrintersSection"
    padding: 0

    PrintersSectionBackend {
        id: backend
        scope: section.scope
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8

            MaterialIcon {
                name: "print"
                size: 22
                color: Theme.primary
            }
            Label {
                text: "Printers"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "refreshPrinters"
                iconName: "refresh"
                tip: "Refresh printers"
                onClicked: backend.refresh()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerLine
        }

        // At most 280 high; a longer list scrolls inside.
        Flickable {
            id: listArea
            objectName: "printersListArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(printersList.implicitHeight, 280)
            contentWidth: width
            contentHeight: printersList.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                visible: listArea.contentHeight > listArea.height
                policy: ScrollBar.AlwaysOn
            }

            PrintersList {
                id: printersList
                width: listArea.width
                scope: section.scope
            }
        }

        // The settings strip: its controls wrap onto further lines when the card is narrow,
        // 16 apart and 8 between lines.
        Rectangle {
            objectName: "settingsStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: strip.implicitHeight + 16
            color: "#F5F5F5"

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.dividerLine
            }

            Flow {
                id: strip
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 8

                RowLayout {
                    height: 40
                    spacing: 4
                    Switch {
                        objectName: "autoPrintSwitch"
                        checked: backend.autoprint
                        onToggled: backend.autoprint = checked
                    }
                    Label {
                        text: "Auto Print"
                        color: Theme.text
                    }
                    Item { implicitWidth: 8 - parent.spacing }
                }

                RowLayout {
                    height: 40
                    spacing: 8
                    Label {
                        text: "Test Print:"
                        color: Theme.text
                    }
                    ComboBox {
                        objectName: "testPrintMode"
                        flat: true
                        implicitWidth: 190
                        model: backend.testPrintLabels
                        currentIndex: backend.testPrintIndex
                        onActivated: index => backend.testPrintIndex = index
                    }
                    Item { implicitWidth: 8 - parent.spacing }
                }

                TextButton {
                    objectName: "defaultMarginsButton"
                    height: 40
                    text: "Default Margins"
                    onClicked: backend.editDefaultMargins()
                }
            }
        }
    }
}
