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

    // Puts in new rows. When each new row is the entry already shown at its place
    // (sameEntry), the rows stay, so views keep their delegates (a press, an animation), and
    // only the rows whose values differ (!sameValues) are redrawn; otherwise the list is
    // made anew. Returns whether the number of rows changed.
    template <typename SameEntry, typename SameValues>
    bool replaceRows(std::vector<T> rows, SameEntry sameEntry, SameValues sameValues) {
        bool same = rows.size() == _rows.size();
        for (size_t i = 0; same && i < rows.size(); ++i)
            same = sameEntry(rows[i], _rows[i]);
        if (!same) {
            const bool countChanges = rows.size() != _rows.size();
            beginResetModel();
            _rows = std::move(rows);
            endResetModel();
            return countChanges;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (sameValues(rows[i], _rows[i]))
                continue;
            _rows[i] = std::move(rows[i]);
            emit this->dataChanged(this->index(int(i)), this->index(int(i)));
        }
        return false;
    }

    std::vector<T> _rows;
};
