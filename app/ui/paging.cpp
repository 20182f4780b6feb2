#include "ui/paging.h"

#include <QVariantMap>

#include <algorithm>

namespace paging {

std::vector<std::optional<int>> compactPages(int current, int pageCount) {
    std::vector<std::optional<int>> pages;
    if (pageCount <= 7) {
        for (int i = 0; i < pageCount; ++i)
            pages.emplace_back(i);
        return pages;
    }
    const int start = std::max(std::min(current - 2, std::max(pageCount - 6, 1)), 1);
    const int end = start + 4;
    pages.emplace_back(0);
    if (start > 1)
        pages.emplace_back(std::nullopt);
    for (int i = start; i <= end; ++i)
        pages.emplace_back(i);
    if (end < pageCount - 2)
        pages.emplace_back(std::nullopt);
    pages.emplace_back(pageCount - 1);
    return pages;
}

int pageCount(int total, int pageSize) {
    if (total <= 0 || pageSize <= 0)
        return 0;
    return (total + pageSize - 1) / pageSize;
}

int pageForSize(int total, int page, int newSize) {
    return std::min(page, std::max(pageCount(total, newSize) - 1, 0));
}

} // namespace paging

void PaginationModel::setTotal(int value) {
    if (_total != value) {
        _total = value;
        emit changed();
    }
}

void PaginationModel::setPage(int value) {
    if (_page != value) {
        _page = value;
        emit changed();
    }
}

void PaginationModel::setPageSize(int value) {
    if (_pageSize != value) {
        _pageSize = value;
        emit changed();
    }
}

QVariantList PaginationModel::entries() const {
    QVariantList list;
    for (const std::optional<int> &page : paging::compactPages(_page, pageCount())) {
        list << QVariantMap{{QStringLiteral("page"), page.value_or(-1)},
                            {QStringLiteral("label"), page ? QString::number(*page + 1) : QStringLiteral("…")},
                            {QStringLiteral("current"), page && *page == _page}};
    }
    return list;
}

QVariantList PaginationModel::pageSizes() const {
    QVariantList list;
    for (int size : paging::pageSizes)
        list << size;
    return list;
}
