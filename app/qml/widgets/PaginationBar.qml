import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One bar to move through a list shown a page at a time: previous, the page buttons,
// next, and the page size. Every choice calls change(page, pageSize); the list's screen
// keeps the page and the size.
//
// The row is the child of a plain item, never itself the child of another layout: a row
// layout inside a column layout was not laid out again when its buttons came and went at
// an unchanged size, so every page button stayed at its left edge over the chevron.
Item {
    id: bar

    property int total: 0
    property int page: 0
    property int pageSize: 10
    signal change(int page, int pageSize)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 4

        PaginationModel {
            id: paging
            total: bar.total
            page: bar.page
            pageSize: bar.pageSize
        }

        IconButton {
            objectName: "previousPage"
            iconName: "chevron_left"
            enabled: paging.canGoBack
            onClicked: bar.change(bar.page - 1, bar.pageSize)
        }

        Repeater {
            model: paging.entries
            delegate: Loader {
                id: entry
                required property var modelData
                sourceComponent: modelData.page < 0 ? gap : pageButton
                Component {
                    id: gap
                    Label {
                        text: "…"
                        leftPadding: 6
                        rightPadding: 6
                        color: Theme.secondaryText
                    }
                }
                Component {
                    id: pageButton
                    Button {
                        objectName: "page_" + entry.modelData.page
                        text: entry.modelData.label
                        highlighted: entry.modelData.current
                        flat: !entry.modelData.current
                        implicitWidth: Math.max(40, implicitContentWidth + 16)
                        onClicked: bar.change(entry.modelData.page, bar.pageSize)
                    }
                }
            }
        }

        IconButton {
            objectName: "nextPage"
            iconName: "chevron_right"
            enabled: paging.canGoForward
            onClicked: bar.change(bar.page + 1, bar.pageSize)
        }

        Item { Layout.fillWidth: true }

        Label {
            text: "Items"
            color: Theme.secondaryText
        }
        ComboBox {
            id: sizes
            objectName: "pageSize"
            model: paging.pageSizes
            currentIndex: paging.pageSizes.indexOf(bar.pageSize)
            implicitWidth: 88
            onActivated: index => {
                const size = paging.pageSizes[index]
                bar.change(paging.pageForSize(size), size)
            }
        }
    }
}
