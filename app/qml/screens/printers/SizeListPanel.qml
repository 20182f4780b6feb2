import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The configuration screen's left pane: every size of the printer twice, for normal prints
// and for photo strips, each with its switch and its marks (selected, changed, switched
// off). A tap picks the entry the right pane edits; a tap on the switch only flips it.
ColumnLayout {
    id: panel

    required property PrinterConfigBackend backend
    readonly property color selectedTint: Qt.rgba(1.0, 0.863, 0.761, 0.5)

    objectName: "SizeListPanel"
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 12
        spacing: 8

        Label {
            text: "PRINT SIZES"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            color: Theme.secondaryText
        }
        Rectangle {
            objectName: "enabledBadge"
            implicitWidth: Math.max(22, badgeText.implicitWidth + 12)
            implicitHeight: 18
            radius: 9
            color: Qt.rgba(1.0, 0.533, 0, 0.15)
            Label {
                id: badgeText
                objectName: "enabledCount"
                anchors.centerIn: parent
                text: String(panel.backend.enabledCount)
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.primary
            }
        }
        Item { Layout.fillWidth: true }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.dividerLine
    }

    ColumnLayout {
        objectName: "noSizes"
        visible: entries.count === 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 16
        spacing: 8

        Item { Layout.fillHeight: true }
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "print_disabled"
            size: 40
            color: Theme.mutedIcon
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "No print sizes available"
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Check that the printer is connected and configured."
            color: Theme.secondaryText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
    }

    ListView {
        id: entries
        objectName: "sizeEntries"
        visible: count > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        topMargin: 8
        bottomMargin: 8
        leftMargin: 8
        rightMargin: 8
        spacing: 4
        clip: true
        model: panel.backend.sizeList
        ScrollBar.vertical: ScrollBar {}

        delegate: Rectangle {
            id: entry

            required property int index
            required property string name
            required property string code
            required property string mode
            required property string modeLabel
            required property bool selected
            required property bool isDisabled
            required property bool isModified

            objectName: "sizeEntry_" + code + "_" + mode
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            height: 56
            radius: 8
            color: selected ? panel.selectedTint : "transparent"
            border.width: selected ? 1.5 : 0
            border.color: Theme.primary
            Behavior on color { ColorAnimation { duration: 180 } }

            MouseArea {
                anchors.fill: parent
                onClicked: panel.backend.selectEntry(entry.index)
            }

            RowLayout {
                objectName: "entryContent"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                opacity: entry.isDisabled ? 0.5 : 1

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: entry.name
                        font.family: "monospace"
                        font.weight: Font.DemiBold
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        color: Theme.text
                    }
                    Label {
                        objectName: "modeLabel"
                        Layout.fillWidth: true
                        text: entry.modeLabel
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        color: Theme.secondaryText
                    }
                }
                Rectangle {
                    objectName: "changedDot"
                    visible: entry.isModified
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: Theme.primary
                }
                CustomSwitch {
                    checked: !entry.isDisabled
                    onToggled: panel.backend.toggleEntry(entry.index)
                }
            }
        }
    }
}
