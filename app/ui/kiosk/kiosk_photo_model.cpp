#include "ui/kiosk/kiosk_photo_model.h"

#include "ui/thumbnail_provider.h"

#include <QUrl>

#include <algorithm>

QHash<int, QByteArray> KioskPhotoListModel::roleNames() const {
    return {{PhotoIdRole, "photoId"}, {PathRole, "path"}, {ThumbnailRole, "thumbnail"}, {SourceRole, "source"},
            {KeyRole, "photoKey"}};
}

bool KioskPhotoListModel::sameRow(const KioskListedPhoto &a, const KioskListedPhoto &b) {
    return a.key == b.key && a.id == b.id && a.path == b.path && a.timestamp == b.timestamp &&
           a.eventcode == b.eventcode;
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

void KioskPhotoListModel::setRows(const std::vector<KioskPhoto> &rows) {
    const Difference d = difference(_rows, rows, [](const KioskPhoto &a, const KioskPhoto &b) {
        return a == b || sameRow(*a, *b);
    });
    apply(d, std::vector<KioskPhoto>(rows.begin() + d.prefix, rows.end() - d.suffix));
}

void KioskPhotoListModel::setRows(const std::vector<Photo> &rows) {
    std::vector<KioskPhoto> listed;
    listed.reserve(rows.size());
    for (const Photo &photo : rows)
        listed.push_back(std::make_shared<const KioskListedPhoto>(KioskListedPhoto{photo, photo.fileId}));
    setRows(listed);
}

QVariant KioskPhotoListModel::value(const KioskPhoto &shared, int role) const {
    const KioskListedPhoto &photo = *shared;
    switch (role) {
    case PhotoIdRole: return photo.id;
    case PathRole: return photo.path.value_or(QString());
    case ThumbnailRole: return photo.path ? ThumbnailProvider::url(*photo.path) : QString();
    case SourceRole: return photo.path ? QUrl::fromLocalFile(*photo.path).toString() : QString();
    case KeyRole: return photo.key;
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

int KioskPhotoListModel::rowOfKey(const QString &key) const {
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i]->key == key)
            return int(i);
    return -1;
}
