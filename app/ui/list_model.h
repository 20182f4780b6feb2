#pragma once

// The part every list model of the screens shares: rows kept in a vector, their count,
// and data() for the rows that exist; a model says what each role of a row is.
//
//   class PrinterListModel : public VectorListModel<Printer> {
//       Q_OBJECT
//       QVariant value(const Printer &printer, int role) const override;
//       ...

#include <QAbstractListModel>
#include <QVariant>

#include <vector>

template <typename T>
class VectorListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size()))
            return {};
        return value(_rows[size_t(index.row())], role);
    }
    const std::vector<T> &rows() const { return _rows; }

protected:
    // What `role` of this row shows.
    virtual QVariant value(const T &row, int role) const = 0;

    std::vector<T> _rows;
};
