#pragma once

// The kiosk's photo lists for QML (the whole list, a gallery page). A new list is applied
// as a difference: rows that stay keep their delegates, so tiles and the slideshow keep
// their decoded pictures, and a photo arriving at the front inserts one row.

#include "models/photo.h"
#include "ui/list_model.h"

#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <memory>
#include <utility>
#include <vector>

// One listed photo with the key of its record in the photo store, which tells apart two
// photos that share an id (two sources can send one id).
struct KioskListedPhoto : Photo {
    QString key;
};
// Shared: a new list moves pointers, never the photos themselves.
using KioskPhoto = std::shared_ptr<const KioskListedPhoto>;

class KioskPhotoListModel : public VectorListModel<KioskPhoto> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The kiosk's backends make their photo lists")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { PhotoIdRole = Qt::UserRole + 1, PathRole, ThumbnailRole, SourceRole, KeyRole };

    // How two lists differ: the rows they share at the front and at the back.
    struct Difference {
        int prefix = 0;
        int suffix = 0;
    };
    // What a row shows: a photo whose record, id, event, time and file are the same is the
    // same row.
    static bool sameRow(const KioskListedPhoto &a, const KioskListedPhoto &b);
    template <typename A, typename B, typename Same>
    static Difference difference(const std::vector<A> &before, const std::vector<B> &after, Same same) {
        Difference d;
        const int n = int(before.size()), m = int(after.size());
        while (d.prefix < n && d.prefix < m && same(before[size_t(d.prefix)], after[size_t(d.prefix)]))
            ++d.prefix;
        while (d.suffix < n - d.prefix && d.suffix < m - d.prefix &&
               same(before[size_t(n - 1 - d.suffix)], after[size_t(m - 1 - d.suffix)]))
            ++d.suffix;
        return d;
    }

    explicit KioskPhotoListModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows between the shared front and back with `middle`.
    void apply(Difference shared, std::vector<KioskPhoto> middle);
    // Work the difference out themselves (short lists): rows of another list, or photos
    // keyed by their file ids.
    void setRows(const std::vector<KioskPhoto> &rows);
    void setRows(const std::vector<Photo> &rows);

    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE QString pathAt(int row) const;
    const KioskListedPhoto *at(int row) const {
        return row >= 0 && row < int(_rows.size()) ? _rows[size_t(row)].get() : nullptr;
    }
    // The row of the photo whose record has this key, or -1.
    int rowOfKey(const QString &key) const;

signals:
    void countChanged();
    // After every applied change (rows inserted or removed).
    void rowsApplied();

protected:
    QVariant value(const KioskPhoto &photo, int role) const override;
};
