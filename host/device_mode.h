#pragma once

// The printer settings the app stores per printer, size and mode and hands back
// unchanged ("configuration" on the printing channel). Our own versioned blob, after the
// header of platform/settings_blob.h (magic, version, header size, total length):
//
//   offset  size  field
//       12     4  fields: which of the values below are set (flags as named below)
//       16     2  orientation (1 portrait, 2 landscape)
//       18     2  paper code (unsigned; the code "supportedSizes" reports)
//       20     2  paper length, tenths of a millimetre
//       22     2  paper width, tenths of a millimetre
//       24     2  copies
//       26     2  number of job options that follow
//       28     4  reserved, 0
//       32        job options, each: u16 name length, name (a-z, 0-9, '-'),
//                 u16 value length, value (UTF-8, no control characters)
//
// A blob is used only when every part of it checks out and the options end exactly at
// the stated length; nothing is ever read past its end.

#include "platform/settings_blob.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

namespace host {

struct DeviceMode {
    static constexpr std::uint32_t kOrientationField = 0x1;
    static constexpr std::uint32_t kPaperSizeField = 0x2;
    static constexpr std::uint32_t kPaperLengthField = 0x4;
    static constexpr std::uint32_t kPaperWidthField = 0x8;
    static constexpr std::uint32_t kCopiesField = 0x100;
    static constexpr int kHeaderSize = settings_blob::kHeaderSize;
    static constexpr std::uint16_t kVersion = settings_blob::kVersion;
    static constexpr int kMaxOptions = 64;
    static constexpr int kMaxValueLength = 1024;

    std::uint32_t fields = 0;
    std::int16_t orientation = 1;
    std::uint16_t paperSize = 0;
    std::int16_t paperLength = 0;
    std::int16_t paperWidth = 0;
    std::int16_t copies = 1;
    // Job options in the order they were chosen ("media", "media-source", ...).
    QList<QPair<QByteArray, QByteArray>> options;

    QByteArray option(const QByteArray &name) const;
    void setOption(const QByteArray &name, const QByteArray &value);
    void removeOption(const QByteArray &name);

    QByteArray toBytes() const;
    // The blob's settings, or nothing with the reason in *why.
    static std::optional<DeviceMode> fromBytes(const QByteArray &bytes, QString *why = nullptr);

    bool operator==(const DeviceMode &other) const = default;
};

} // namespace host
