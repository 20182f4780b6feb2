import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One pool of the "Print Pools" card: its switch, name, printers online and sizes, the
// queue badge and "Delete pool". A tap anywhere else opens the editor for it.
ItemDelegate {
    id: row

    required property int index
    required property string poolId
    required property string name
    required property bool isDefault
    required property bool poolEnabled
    required property string printerLine
    required property int queued
    required property string load
    required property PoolStatusBackend backend
    property bool showDivider: false

    // Badge colours by load: none queued, a few, too many.
    readonly property color badgeColor: load === "error" ? Theme.error
                                      : load === "accent" ? Theme.primary : Theme.secondaryText

    objectName: "_PoolListItem"
    padding: 0
    topPadding: 6
    bottomPadding: 6
    onClicked: backend.editPool(index)

    Rectangle {
        visible: row.showDivider
        width: parent.width
        height: 1
        color: Theme.dividerLine
    }

    contentItem: RowLayout {
        spacing: 8

        Switch {
            objectName: "poolEnabledSwitch"
            checked: row.poolEnabled
            onToggled: row.backend.setPoolEnabled(row.index, checked)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "poolName"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth) // rounded up: a width rounded down elides the text
                    text: row.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.weight: Font.Medium
                    color: Theme.text
                }
                Rectangle {
                    objectName: "defaultChip"
                    visible: row.isDefault
                    implicitWidth: defaultText.implicitWidth + 12
                    implicitHeight: 18
                    radius: 9
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                    Label {
                        id: defaultText
                        anchors.centerIn: parent
                        text: "Default"
                        font.pixelSize: 11
                        color: Theme.primary
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "printerLine"
                Layout.fillWidth: true
                text: row.printerLine
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
        Rectangle {
            objectName: "queueBadge"
            implicitWidth: badgeRow.implicitWidth + 16
            implicitHeight: 26
            radius: 13
            color: row.load === "neutral" ? "#EEEEEE"
                                          : Qt.rgba(row.badgeColor.r, row.badgeColor.g, row.badgeColor.b, 0.16)
            RowLayout {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon {
                    name: "queue"
                    size: 16
                    color: row.badgeColor
                }
                Label {
                    objectName: "queuedCount"
                    text: row.queued
                    font.weight: Font.Medium
                    color: row.badgeColor
                }
            }
        }
        IconButton {
            objectName: "deletePool"
            iconName: "delete"
            iconColor: Theme.error
            tip: "Delete pool"
            onClicked: row.backend.deletePool(row.index)
        }
    }
}
