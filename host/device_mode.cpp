#include "device_mode.h"

#include <QtEndian>

#include <algorithm>

namespace host {

namespace {
bool validName(const QByteArray &name) {
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

bool validValue(const QByteArray &value) {
    if (value.size() > DeviceMode::kMaxValueLength)
        return false;
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

void put16(QByteArray &out, std::uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray &out, std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Bounds-checked little-endian reader over the blob.
struct Reader {
    const QByteArray &data;
    qsizetype pos = 0;
    bool ok = true;
    std::uint16_t u16() {
        if (!ok || pos + 2 > data.size()) {
            ok = false;
            return 0;
        }
        const auto v = qFromLittleEndian<std::uint16_t>(data.constData() + pos);
        pos += 2;
        return v;
    }
    std::uint32_t u32() {
        if (!ok || pos + 4 > data.size()) {
            ok = false;
            return 0;
        }
        const auto v = qFromLittleEndian<std::uint32_t>(data.constData() + pos);
        pos += 4;
        return v;
    }
    QByteArray bytes(qsizetype n) {
        if (!ok || n < 0 || pos + n > data.size()) {
            ok = false;
            return {};
        }
        QByteArray v = data.mid(pos, n);
        pos += n;
        return v;
    }
};

std::optional<DeviceMode> fail(QString *why, const QString &reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}
} // namespace

QByteArray DeviceMode::option(const QByteArray &name) const {
    for (const auto &[key, value] : options)
        if (key == name)
            return value;
    return {};
}

void DeviceMode::setOption(const QByteArray &name, const QByteArray &value) {
    for (auto &entry : options)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    options.append({name, value});
}

void DeviceMode::removeOption(const QByteArray &name) {
    options.removeIf([&](const auto &entry) { return entry.first == name; });
}

QByteArray DeviceMode::toBytes() const {
    QByteArray out;
    out.append(settings_blob::kMagic, sizeof settings_blob::kMagic);
    put16(out, kVersion);
    put16(out, kHeaderSize);
    put32(out, 0); // length, patched below
    put32(out, fields);
    put16(out, std::uint16_t(orientation));
    put16(out, paperSize);
    put16(out, std::uint16_t(paperLength));
    put16(out, std::uint16_t(paperWidth));
    put16(out, std::uint16_t(copies));
    qsizetype count = 0;
    for (const auto &[name, value] : options)
        if (validName(name) && validValue(value))
            ++count;
    put16(out, std::uint16_t(std::min<qsizetype>(count, kMaxOptions)));
    put32(out, 0);
    int written = 0;
    for (const auto &[name, value] : options) {
        if (!validName(name) || !validValue(value) || written == kMaxOptions)
            continue;
        put16(out, std::uint16_t(name.size()));
        out.append(name);
        put16(out, std::uint16_t(value.size()));
        out.append(value);
        ++written;
    }
    qToLittleEndian(std::uint32_t(out.size()), out.data() + settings_blob::kLengthOffset);
    return out;
}

std::optional<DeviceMode> DeviceMode::fromBytes(const QByteArray &bytes, QString *why) {
    if (const std::optional<QString> problem = settings_blob::headerProblem(bytes))
        return fail(why, *problem);
    Reader r{bytes, settings_blob::kLengthOffset + 4};
    DeviceMode mode;
    mode.fields = r.u32();
    mode.orientation = std::int16_t(r.u16());
    mode.paperSize = r.u16();
    mode.paperLength = std::int16_t(r.u16());
    mode.paperWidth = std::int16_t(r.u16());
    mode.copies = std::int16_t(r.u16());
    const int count = r.u16();
    r.u32();
    if (count > kMaxOptions)
        return fail(why, QStringLiteral("too many options"));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = r.bytes(r.u16());
        const QByteArray value = r.bytes(r.u16());
        if (!r.ok)
            return fail(why, QStringLiteral("options run past the end"));
        if (!validName(name) || !validValue(value))
            return fail(why, QStringLiteral("malformed option"));
        mode.options.append({name, value});
    }
    if (r.pos != bytes.size())
        return fail(why, QStringLiteral("unexpected bytes after the options"));
    return mode;
}

} // namespace host
