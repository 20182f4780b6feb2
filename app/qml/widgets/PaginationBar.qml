import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One bar to move through a list shown a page at a time: previous, the page buttons,
// next, and the page size. Every choice calls change(page, pageSize); the list's screen
// keeps the page and the size.
RowLayout {
    id: bar

    property int total: 0
    property int page: 0
    property int pageSize: 10
    signal change(int page, int pageSize)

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
                    Material.accent: Theme.primary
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
