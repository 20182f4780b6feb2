import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The configuration screen's right pane for the picked size and mode: the printer's own
// settings ("Configure Printer...", the CUPS options dialog) and the margins ("Open Visual
// Editor"). A size switched off shows the banner and takes no input.
ColumnLayout {
    id: panel

    required property PrinterConfigBackend backend
    readonly property bool isDisabled: backend.selectedIsDisabled

    objectName: "SizeConfigPanel"
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 12

        Label {
            objectName: "sizeTitle"
            Layout.fillWidth: true
            text: panel.backend.selectedSizeName
            font.family: "monospace"
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            color: Theme.text
        }
        Rectangle {
            implicitWidth: chipText.implicitWidth + 20
            implicitHeight: 26
            radius: 13
            color: Qt.rgba(1.0, 0.533, 0, 0.12)
            border.width: 1
            border.color: Qt.rgba(1.0, 0.533, 0, 0.5)
            Label {
                id: chipText
                objectName: "modeChip"
                anchors.centerIn: parent
                text: panel.backend.selectedModeChip
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Theme.primary
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.dividerLine
    }

    Rectangle {
        objectName: "disabledBanner"
        visible: panel.isDisabled
        Layout.fillWidth: true
        Layout.margins: 16
        Layout.bottomMargin: 0
        implicitHeight: bannerRow.implicitHeight + 24
        radius: 8
        color: "#FFDAD6"

        RowLayout {
            id: bannerRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            MaterialIcon {
                name: "info"
                size: 20
                color: "#410002"
            }
            Label {
                Layout.fillWidth: true
                text: "This size is disabled. Enable it to configure settings."
                wrapMode: Text.Wrap
                color: "#410002"
            }
        }
    }

    Flickable {
        id: settings
        objectName: "settingsArea"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: width
        contentHeight: cards.implicitHeight + 32
        clip: true
        opacity: panel.isDisabled ? 0.5 : 1
        enabled: !panel.isDisabled
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: cards
            x: 16
            y: 16
            width: settings.width - 32
            spacing: 16

            Card {
                objectName: "printerSettingsCard"
                width: parent.width
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Label {
                        text: "Printer Settings"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Configure printer-specific settings using the CUPS printer options dialog."
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                    }
                    IconLabelButton {
                        objectName: "configurePrinterButton"
                        look: "filled"
                        iconName: "settings"
                        text: "Configure Printer..."
                        onClicked: panel.backend.configurePrinter()
                    }
                }
            }

            Card {
                objectName: "marginsCard"
                width: parent.width
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Label {
                        text: "Margins"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Configure margins and image positioning using the visual editor."
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                    }
                    IconLabelButton {
                        objectName: "openVisualEditorButton"
                        look: "outlined"
                        iconName: "tune"
                        text: "Open Visual Editor"
                        onClicked: panel.backend.openVisualEditor()
                    }
                }
            }
        }
    }
}
