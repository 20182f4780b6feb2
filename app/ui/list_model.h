#pragma once

// The part every list model of the screens shares: rows kept in a vector, their count,
// and the row behind an index (null for an index that is not a row).
//
//   class PrinterListModel : public VectorListModel<Printer> { Q_OBJECT ... };
//   QVariant data(const QModelIndex &index, int role) const override {
//       const Printer *printer = rowAt(index);
//       if (!printer) return {};
//       ...

#include <QAbstractListModel>

#include <vector>

template <typename T>
class VectorListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(_rows.size());
    }
    const std::vector<T> &rows() const { return _rows; }

protected:
    const T *rowAt(const QModelIndex &index) const {
        if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size()))
            return nullptr;
        return &_rows[size_t(index.row())];
    }

    std::vector<T> _rows;
};
