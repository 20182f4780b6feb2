#pragma once

// The header of the printer settings blob the host makes ("configuration" on the printing
// channel) and the app stores per printer, size and mode. The host reads and writes the
// rest (host/device_mode.h); the app checks only this header before it stores a blob from
// outside. Header only, so the host takes it without linking the app.
//
//   offset  size  field
//        0     4  magic "VWDM"
//        4     2  format version (1), little-endian like every number here
//        6     2  header size (32)
//        8     4  total length of the blob in bytes, header included

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <optional>

namespace settings_blob {

inline constexpr char kMagic[4] = {'V', 'W', 'D', 'M'};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr int kHeaderSize = 32;
inline constexpr int kLengthOffset = 8;

// Why a blob's header does not check out (or its stated length is not its length), or
// nothing. Reads nothing past the blob's end.
inline std::optional<QString> headerProblem(const QByteArray &blob) {
    if (blob.size() < kHeaderSize)
        return QStringLiteral("shorter than the %1-byte header").arg(kHeaderSize);
    if (std::memcmp(blob.constData(), kMagic, sizeof kMagic) != 0)
        return QStringLiteral("unknown header");
    const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
    const auto version = qFromLittleEndian<std::uint16_t>(bytes + 4);
    if (version != kVersion)
        return QStringLiteral("unsupported version %1").arg(version);
    if (qFromLittleEndian<std::uint16_t>(bytes + 6) != kHeaderSize)
        return QStringLiteral("unexpected header size");
    const auto length = qFromLittleEndian<std::uint32_t>(bytes + kLengthOffset);
    if (length != std::uint32_t(blob.size()))
        return QStringLiteral("length %1 does not match the %2 bytes given").arg(length).arg(blob.size());
    return std::nullopt;
}

} // namespace settings_blob
