#include "ui/kiosk/kiosk_photo_model.h"

#include "ui/thumbnail_provider.h"

#include <QUrl>

#include <algorithm>

QHash<int, QByteArray> KioskPhotoListModel::roleNames() const {
    return {{PhotoIdRole, "photoId"}, {PathRole, "path"}, {ThumbnailRole, "thumbnail"}, {SourceRole, "source"}};
}

bool KioskPhotoListModel::sameRow(const Photo &a, const Photo &b) {
    return a.id == b.id && a.path == b.path && a.timestamp == b.timestamp && a.eventcode == b.eventcode;
}

void KioskPhotoListModel::apply(Difference shared, std::vector<KioskPhoto> middle) {
    const int before = int(_rows.size());
    shared.prefix = std::clamp(shared.prefix, 0, before);
    shared.suffix = std::clamp(shared.suffix, 0, before - shared.prefix);
    const int oldEnd = before - shared.suffix;
    if (oldEnd > shared.prefix) {
        beginRemoveRows(QModelIndex(), shared.prefix, oldEnd - 1);
        _rows.erase(_rows.begin() + shared.prefix, _rows.begin() + oldEnd);
        endRemoveRows();
    }
    if (!middle.empty()) {
        beginInsertRows(QModelIndex(), shared.prefix, shared.prefix + int(middle.size()) - 1);
        _rows.insert(_rows.begin() + shared.prefix, std::make_move_iterator(middle.begin()),
                     std::make_move_iterator(middle.end()));
        endInsertRows();
    }
    if (before != int(_rows.size()))
        emit countChanged();
    if (oldEnd > shared.prefix || !middle.empty())
        emit rowsApplied();
}

void KioskPhotoListModel::setRows(const std::vector<Photo> &rows) {
    const Difference d =
        difference(_rows, rows, [](const KioskPhoto &a, const Photo &b) { return sameRow(*a, b); });
    std::vector<KioskPhoto> middle;
    for (auto it = rows.begin() + d.prefix; it != rows.end() - d.suffix; ++it)
        middle.push_back(std::make_shared<const Photo>(*it));
    apply(d, std::move(middle));
}

QVariant KioskPhotoListModel::value(const KioskPhoto &shared, int role) const {
    const Photo &photo = *shared;
    switch (role) {
    case PhotoIdRole: return photo.id;
    case PathRole: return photo.path.value_or(QString());
    case ThumbnailRole: return photo.path ? ThumbnailProvider::url(*photo.path) : QString();
    case SourceRole: return photo.path ? QUrl::fromLocalFile(*photo.path).toString() : QString();
    default: return {};
    }
}

QVariantMap KioskPhotoListModel::get(int row) const {
    const Photo *photo = at(row);
    if (!photo)
        return {};
    return {{QStringLiteral("photoId"), photo->id},
            {QStringLiteral("eventcode"), photo->eventcode},
            {QStringLiteral("path"), photo->path.value_or(QString())}};
}

QString KioskPhotoListModel::pathAt(int row) const {
    const Photo *photo = at(row);
    return photo && photo->path ? *photo->path : QString();
}

int KioskPhotoListModel::rowOf(const QString &photoId) const {
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i]->id == photoId)
            return int(i);
    return -1;
}
