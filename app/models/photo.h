#pragma once

#include "models/model_json.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Where a photo came from. Declaration order matters: a stored integer is a position.
enum class PhotoSource { tandemsync, cloud, external };
inline constexpr std::array<PhotoSource, 3> kPhotoSources{PhotoSource::tandemsync, PhotoSource::cloud,
                                                          PhotoSource::external};
QString photoSourceName(PhotoSource source);
// "Device", "Cloud", "External": how the photo views label a source.
QString photoSourceLabel(PhotoSource source);

// One photo the station holds. The map form is also the record of the "photos" store
// (keyed by file_id) and the shape of a capture device's print request. Two photos are
// equal when their ids are.
struct Photo {
    QString id{};
    QString fileId{};
    QString address{};
    bool strip = false;
    qint64 copies = 1;
    qint64 width = 0;
    qint64 height = 0;
    QString eventcode{};
    qint64 timestamp = 0;       // microseconds since the epoch
    QString imageType = QStringLiteral("photo");
    std::optional<QString> path{};
    PhotoSource source = PhotoSource::tandemsync;
    std::optional<QStringList> collectionIds{};
    QStringList phones{};
    QStringList emails{};
    std::optional<qint64> lastReprintTimestamp{};
    std::optional<qint64> lastReprintCopies{};
    std::optional<qint64> lastPrintTimestamp{};
    std::optional<qint64> lastPrintCopies{};
    std::optional<QString> lastPrintSize{};  // the size's name, not its code
    std::optional<QString> lastPrintMode{};  // "normal" or "strip"

    // Raises ModelTypeError, ModelFormatError ("copies": "three"), ModelRangeError
    // ("source" position out of range) or ModelArgumentError (unknown "source" name).
    static Photo fromMap(const ordered_json &map);
    ordered_json toMap() const;

    std::optional<QFileInfo> file() const;
    bool hasContact() const { return !phones.isEmpty() || !emails.isEmpty(); }

    bool operator==(const Photo &other) const { return id == other.id; }
};
