import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The "Print Pools" card of the printers page: pool mode, the pools with their printers
// online and queued jobs, and the create, edit, enable and delete actions. Collapsed at
// first; a tap on the header opens or closes it.
Card {
    id: card

    required property AppScope scope
    property bool expanded: false

    objectName: "PoolStatusWidget"
    padding: 0

    PoolStatusBackend {
        id: poolsBackend
        scope: card.scope
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        // Header, always shown.
        ItemDelegate {
            objectName: "poolsHeader"
            Layout.fillWidth: true
            padding: 0
            onClicked: card.expanded = !card.expanded
            contentItem: RowLayout {
                spacing: 8
                Item { implicitWidth: 8 }
                MaterialIcon {
                    name: "account_tree"
                    size: 22
                    color: Theme.primary
                }
                Label {
                    text: "Print Pools"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Rectangle {
                    objectName: "poolModeChip"
                    implicitWidth: chipText.implicitWidth + 16
                    implicitHeight: 22
                    radius: 11
                    color: poolsBackend.poolModeEnabled ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                                                   : "#EEEEEE"
                    Label {
                        id: chipText
                        objectName: "poolModeChipText"
                        anchors.centerIn: parent
                        text: poolsBackend.poolModeEnabled ? "Active" : "Disabled"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: poolsBackend.poolModeEnabled ? Theme.primary : Theme.secondaryText
                    }
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "refreshQueueStatus"
                    iconName: "refresh"
                    tip: "Refresh queue status"
                    onClicked: poolsBackend.refresh()
                }
                IconButton {
                    objectName: "createPool"
                    iconName: "add"
                    tip: "Create pool"
                    onClicked: poolsBackend.createPool()
                }
                MaterialIcon {
                    name: card.expanded ? "expand_less" : "expand_more"
                    color: Theme.mutedIcon
                }
                Item { implicitWidth: 8 }
            }
        }

        // Expanded body.
        ColumnLayout {
            objectName: "poolsBody"
            visible: card.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Switch {
                    objectName: "poolModeSwitch"
                    checked: poolsBackend.poolModeEnabled
                    onToggled: poolsBackend.poolModeEnabled = checked
                }
                Label {
                    text: "Enable Pool Mode"
                    color: Theme.text
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "poolCount"
                    visible: poolsBackend.hasPools
                    text: poolsBackend.poolCountText
                    color: Theme.secondaryText
                }
            }

            // No pools yet.
            ColumnLayout {
                objectName: "poolsEmptyState"
                visible: !poolsBackend.hasPools
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 6
                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "inbox"
                    size: 40
                    color: Theme.mutedIcon
                }
                // The texts fill the card's width, centred: a column whose items all keep
                // their own width grows no wider than they are, and would sit at the left.
                Label {
                    objectName: "noPoolsTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "No print pools configured"
                    font.weight: Font.Medium
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Create a pool to route jobs to multiple printers"
                    color: Theme.secondaryText
                }
                OutlinedButton {
                    objectName: "createPoolButton"
                    Layout.alignment: Qt.AlignHCenter
                    icon.width: 0
                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon {
                            name: "add"
                            size: 18
                            color: Theme.primary
                        }
                        Label {
                            text: "Create Pool"
                            color: Theme.primary
                        }
                    }
                    onClicked: poolsBackend.createPool()
                }
            }

            // The pools, at most 300 high.
            ListView {
                id: poolList

                objectName: "poolList"
                visible: poolsBackend.hasPools
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 300)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: poolsBackend.pools
                delegate: PoolListItem {
                    width: poolList.width
                    backend: poolsBackend
                    showDivider: index > 0
                }
                ScrollBar.vertical: ScrollBar {
                    visible: poolList.contentHeight > poolList.height
                }
            }
            Label {
                objectName: "poolsInfo"
                visible: poolsBackend.hasPools
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Jobs route to the pool matching the print size, then to the printer with fewest queued jobs."
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }
}
