#pragma once

// The cloud's photo listing of one event, as the sync reads it.

#include "models/model_json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct CloudPhoto {
    qint64 id = 0;
    QString thumbUrl;
    QString imageUrl;
    QString fileId;    // "file_id", else the id as text
    QString imageType; // "image_type", else "imagetype", else ""
    QString updatedAt; // as received
    QMap<QString, QStringList> metadata;
    std::optional<QStringList> collectionIds;

    // Raises ModelTypeError when the item does not fit ("id" an integer, "thumbUrl",
    // "imageUrl" and "updated_at" texts, "metadata" a map of lists of texts).
    static CloudPhoto fromJson(const ordered_json &map);
    // The first of "photoCollectionId", "photo_collection_id", "collection_ids",
    // "collectionIds", "collections" that gives ids: a list (objects give their "id"), a
    // non-empty text or a number.
    static std::optional<QStringList> _parseCollectionIds(const ordered_json &map);

    // The last value of a metadata list, when there is one.
    std::optional<QString> lastValue(const QString &key) const;
    std::optional<QString> firstValue(const QString &key) const;
};

struct CloudPhotosReponse {
    std::vector<CloudPhoto> data;

    // "data" (missing or null: empty) and the unused paging block "meta", whose values must
    // still be of their kinds. One item that does not fit fails the whole listing.
    static CloudPhotosReponse fromJson(const ordered_json &map);
};
