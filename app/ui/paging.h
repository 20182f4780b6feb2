#pragma once

// Paging of lists shown a page at a time (PaginationBar): the compact list of page
// buttons and the page kept when the page size changes.
//
//   compactPages(4, 10) -> 0, gap, 2, 3, 4, 5, 6, gap, 9

#include <QObject>
#include <QVariantList>

#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

namespace paging {

// The page sizes offered, and the one a list starts with.
inline const QList<int> pageSizes{10, 25, 50, 75, 100};
inline constexpr int defaultPageSize = 10;

// Page indexes with gaps (nullopt): every page up to 7 pages; otherwise the first and the
// last page and a window of five around `current`, held off the last page.
std::vector<std::optional<int>> compactPages(int current, int pageCount);
// total / pageSize rounded up (0 for no items or no page size).
int pageCount(int total, int pageSize);
// The page to show after choosing `newSize`: the current page while it still exists,
// otherwise the last one.
int pageForSize(int total, int page, int newSize);

} // namespace paging

// PaginationBar's state for QML: the buttons to draw and what the chevrons may do.
class PaginationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY changed)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    // [{"page": index or -1 for a gap, "label": "3" or "…", "current": bool}]
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(QVariantList pageSizes READ pageSizes CONSTANT)
public:
    explicit PaginationModel(QObject *parent = nullptr) : QObject(parent) {}

    int total() const { return _total; }
    int page() const { return _page; }
    int pageSize() const { return _pageSize; }
    void setTotal(int value);
    void setPage(int value);
    void setPageSize(int value);
    int pageCount() const { return paging::pageCount(_total, _pageSize); }
    QVariantList entries() const;
    bool canGoBack() const { return _page >= 1; }
    bool canGoForward() const { return _page < pageCount() - 1; }
    QVariantList pageSizes() const;

    Q_INVOKABLE int pageForSize(int newSize) const { return paging::pageForSize(_total, _page, newSize); }

signals:
    void changed();

private:
    int _total = 0;
    int _page = 0;
    int _pageSize = paging::defaultPageSize;
};
