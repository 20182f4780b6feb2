/*
 * Encodes and decodes IPP messages in binary wire form: a big-endian eight-byte header, tagged
 * attribute groups, an end-of-attributes tag, then document data. Encoding runs two passes: the
 * _...Length functions compute the exact byte count, encode() allocates once, a bounds-checked
 * Writer fills the buffer, and the final position must match the count. Decoding walks a
 * bounds-checked Reader, caps groups, attributes and values, checks UTF-8, and folds nameless
 * values into the preceding attribute. The ippRequire helpers turn a wrong value kind into an
 * IppAttributeError that names the attribute.
 */
#include "ipp/ipp_codec.h"

#include "platform/log.h"

#include <QString>

#include <cstring>
#include <string_view>

namespace {

// Every length on the wire is a 16-bit field, so 65535 is the largest that fits.
constexpr std::size_t kMaxFieldLength = 0xFFFF;

// A logic_error, not a format error, because the caller built an attribute whose value kind does
// not match its tag; tag 33 is reported as "tag 0x21".
[[noreturn]] void wrongKind(int tag, const char *expected) {
    throw std::logic_error("IPP value for tag 0x" + QString::number(tag, 16).toStdString() +
                           " must be " + expected);
}

// Returns the length unchanged so callers can add it inline.
std::size_t checkedField(std::size_t length, const char *what) {
    if (length > kMaxFieldLength)
        throw std::logic_error(std::string("IPP ") + what + " longer than 65535 bytes");
    return length;
}

// The text form of a value for the string-like tags; `scratch` holds converted forms.
std::string_view textForm(const IppValue &value, std::string &scratch) {
    // Plain and language strings are viewed in place without copying; converted forms live in
    // scratch, which must outlive the returned view.
    if (auto s = std::get_if<std::string>(&value))
        return *s;
    if (std::holds_alternative<std::monostate>(value))
        return {};
    if (auto i = std::get_if<int32_t>(&value))
        scratch = std::to_string(*i);
    else if (auto b = std::get_if<bool>(&value))
        scratch = *b ? "true" : "false";
    else if (auto ls = std::get_if<IppLangString>(&value))
        return ls->value;
    else if (auto d = std::get_if<QDateTime>(&value))
        scratch = d->toString(Qt::ISODateWithMs).toStdString();
    else if (auto r = std::get_if<IppRange>(&value))
        scratch = std::to_string(r->lower) + "-" + std::to_string(r->upper);
    else if (auto res = std::get_if<IppResolution>(&value))
        scratch = std::to_string(res->crossFeed) + "x" + std::to_string(res->feedDirection);
    else
        throw std::logic_error("IPP collection value written under a text tag");
    return scratch;
}

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 exists); works for any
// month and day, so out-of-range fields roll over instead of failing.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // normalise the month into 1..12
    int64_t m0 = m - 1;
    // Floor-divides the month overflow into years: m=14 gives m0=13, adding one year and leaving
    // February; m=0 gives m0=-1, subtracting one year and leaving December.
    y += (m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12));
    m0 = ((m0 % 12) + 12) % 12;
    m = m0 + 1;
    // Counts years from March, so January and February belong to the previous year and a leap day
    // falls at year end.
    y -= m <= 2;
    // Floor division for negative years: y=-1 gives (-400)/400 = -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year at the month's first day: March gives 0, April 31, January
    // (153*10+2)/5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 +
    // 135080 - 719468 = 0; adding d-1 lets day 0 or 32 roll into the neighbouring month.
    return era * 146097 + doe - 719468 + (d - 1);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading and writing primitives

class IppCodec::Reader {
public:
    // A non-owning view; the bytes must outlive the reader.
    Reader(const unsigned char *data, std::size_t size) : _data(data), _size(size) {}

    std::size_t pos() const { return _pos; }
    std::size_t size() const { return _size; }
    bool atEnd() const { return _pos >= _size; }
    std::size_t remaining() const { return _pos < _size ? _size - _pos : 0; }

    // Checking at > _size before subtracting keeps count > _size - at from wrapping, so a huge
    // count cannot pass by overflowing an addition.
    void need(std::size_t count, std::size_t at) const {
        if (at > _size || count > _size - at)
            throw IppBoundsError("IPP message truncated: " + std::to_string(count) +
                                 " bytes needed at offset " + std::to_string(at) + ", message is " +
                                 std::to_string(_size) + " bytes");
    }
    uint8_t u8() {
        need(1, _pos);
        return _data[_pos++];
    }
    uint16_t u16() {
        need(2, _pos);
        // Big-endian, as every IPP integer on the wire is.
        uint16_t v = uint16_t(_data[_pos] << 8 | _data[_pos + 1]);
        _pos += 2;
        return v;
    }
    // Reads at an absolute offset without moving the position, so callers can read a value and
    // then skip its declared length separately.
    int32_t i32At(std::size_t at) const {
        need(4, at);
        return int32_t(uint32_t(_data[at]) << 24 | uint32_t(_data[at + 1]) << 16 |
                       uint32_t(_data[at + 2]) << 8 | uint32_t(_data[at + 3]));
    }
    int32_t i32() {
        int32_t v = i32At(_pos);
        _pos += 4;
        return v;
    }
    uint8_t u8At(std::size_t at) const {
        need(1, at);
        return _data[at];
    }
    void skip(std::size_t count) {
        need(count, _pos);
        _pos += count;
    }
    // Validates before advancing, so the error reports the offset where the bad string starts.
    std::string utf8(std::size_t length) {
        need(length, _pos);
        const char *p = reinterpret_cast<const char *>(_data + _pos);
        if (!ippIsValidUtf8(p, length))
            throw IppFormatError("Invalid UTF-8 in IPP message at offset " + std::to_string(_pos));
        _pos += length;
        return std::string(p, length);
    }
    const unsigned char *at(std::size_t offset) const { return _data + offset; }

    // A client can send thousands of odd lengths: the log gets the first few.
    void warn(const QString &line) {
        // Counts every warning, including those past the logging cap, so _decodeAttributes can
        // report how many were left out.
        if (++_warnings <= kIppMaxLoggedWarnings)
            devLog(line);
    }
    int warnings() const { return _warnings; }

private:
    const unsigned char *_data;
    std::size_t _size;
    std::size_t _pos = 0;
    int _warnings = 0;
};

class IppCodec::Writer {
public:
    // Writes from `start` to the end of `buffer`, which is already sized.
    explicit Writer(QByteArray &buffer, std::size_t start = 0)
        : _data(reinterpret_cast<unsigned char *>(buffer.data())), _size(std::size_t(buffer.size())), _pos(start) {}

    std::size_t pos() const { return _pos; }
    void u8(uint32_t v) {
        check(1);
        _data[_pos++] = uint8_t(v);
    }
    void u16(uint32_t v) {
        check(2);
        _data[_pos++] = uint8_t(v >> 8);
        _data[_pos++] = uint8_t(v);
    }
    void i32(int32_t value) {
        check(4);
        const auto v = uint32_t(value);
        _data[_pos++] = uint8_t(v >> 24);
        _data[_pos++] = uint8_t(v >> 16);
        _data[_pos++] = uint8_t(v >> 8);
        _data[_pos++] = uint8_t(v);
    }
    void bytes(const char *p, std::size_t n) {
        check(n);
        // An empty string_view may hold a null pointer, so a zero-length copy skips memcpy.
        if (n)
            std::memcpy(_data + _pos, p, n);
        _pos += n;
    }
    // A 16-bit length followed by the bytes.
    void field(std::string_view s) {
        u16(uint32_t(s.size()));
        bytes(s.data(), s.size());
    }

private:
    void check(std::size_t n) const {
        // _pos never passes _size, so the subtraction cannot wrap; an overflow here means the
        // length pass and the write pass disagree.
        if (n > _size - _pos)
            throw std::logic_error("IPP encoder wrote past its computed length");
    }
    unsigned char *_data;
    std::size_t _size;
    std::size_t _pos = 0;
};

// ---------------------------------------------------------------------------------------

IppAttribute IppAttribute::of(std::string name, int tag, IppValue value) {
    // Builds an attribute that holds exactly one value.
    IppAttribute a{tag, std::move(name), {}};
    a.values.push_back(std::move(value));
    return a;
}

IppAttribute IppAttribute::of(std::string name, int tag, std::vector<IppValue> values) {
    return IppAttribute{tag, std::move(name), std::move(values)};
}

// Rejects overlong forms, UTF-16 surrogates and code points above 0x10FFFF, as well as truncated
// or malformed sequences.
bool ippIsValidUtf8(const char *data, std::size_t size) {
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    std::size_t i = 0;
    while (i < size) {
        // fast path over ASCII, eight bytes at a time
        while (i + 8 <= size) {
            // memcpy allows an unaligned eight-byte load.
            uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            // Any byte with the high bit set leaves the fast path so the byte-wise checks below
            // can inspect it.
            if (chunk & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        uint32_t cp;
        // Lead bytes 0xC0 and 0xC1 are excluded because they could only encode overlong two-byte
        // sequences.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Written as a subtraction so it cannot overflow; i < size here, so size - i - 1 does not
        // wrap.
        if (n > size - i - 1)
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Examples: E0 80 80 decodes to 0 with n=2 and is overlong; ED A0 80 decodes to 0xD800, a
        // surrogate; F4 90 80 80 decodes to 0x110000, out of range.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Encoding

std::size_t IppCodec::_strEncodingLength(const IppValue &value) {
    // Uses the same textForm conversion as _encodeStr, so both passes agree on the bytes.
    std::string scratch;
    return checkedField(textForm(value, scratch).size(), "value");
}

// Returns the value bytes only, without the 2-byte length field; a variant kind that does not
// match the tag throws before anything is written.
std::size_t IppCodec::_valueLength(int tag, const IppValue &value) {
    switch (tag) {
    case IppTag::integer:
    case IppTag::enumeration:
        if (!std::holds_alternative<int32_t>(value))
            wrongKind(tag, "an integer");
        return 4;
    case IppTag::boolean:
        if (!std::holds_alternative<bool>(value))
            wrongKind(tag, "a boolean");
        return 1;
    case IppTag::dateTime:
        if (!std::holds_alternative<QDateTime>(value))
            wrongKind(tag, "a date-time");
        return 11;
    case IppTag::resolution:
        if (!std::holds_alternative<IppResolution>(value))
            wrongKind(tag, "a resolution");
        return 9;
    case IppTag::rangeOfInteger:
        if (!std::holds_alternative<IppRange>(value))
            wrongKind(tag, "a range");
        return 8;
    case IppTag::textWithLanguage:
    case IppTag::nameWithLanguage: {
        auto ls = std::get_if<IppLangString>(&value);
        if (!ls)
            wrongKind(tag, "a text with language");
        // The 4 covers two 2-byte sub-length fields: lang "en" with value "hi" gives 8; the total
        // is checked because the outer length is also 16-bit.
        return checkedField(4 + ls->lang.size() + ls->value.size(), "value");
    }
    case IppTag::unsupported:
    case IppTag::unknown:
    case IppTag::noValue:
        // Out-of-band tags carry no value bytes.
        return 0;
    default:
        return _strEncodingLength(value);
    }
}

// Only the first value of each member is sized, matching _encodeCollection, which writes only that
// value.
std::size_t IppCodec::_collectionLength(const IppCollection &members, int depth) {
    std::size_t length = 0;
    for (const IppAttribute &m : members) {
        if (m.values.empty())
            continue;
        length += 1 + 2 + 2 + checkedField(m.name.size(), "name"); // memberAttrName
        if (m.tag == IppTag::begCollection) {
            // Top-level collections start at depth 1, so a member collection inside one is
            // allowed, but a collection member at depth 2 throws.
            if (depth >= 2)
                throw std::logic_error("IPP collections nest at most two levels deep");
            auto nested = std::get_if<IppCollection>(&m.values.front());
            if (!nested)
                wrongKind(m.tag, "a collection");
            // Two 5-byte records, begCollection and endCollection, each a tag plus empty name and
            // value lengths.
            length += 5 + _collectionLength(*nested, depth + 1) + 5;
        } else {
            // One record for the member's value: tag, empty name length, value length, then the
            // value.
            length += 1 + 2 + 2 + _valueLength(m.tag, m.values.front());
        }
    }
    return length;
}

// Each value becomes its own record, and only the first carries the name; attribute "a" with two
// integers gives (1+2+1+2+4) + (1+2+0+2+4) = 19 bytes.
std::size_t IppCodec::_attributeLength(const IppAttribute &attr) {
    if (attr.values.empty())
        return 0;
    std::size_t length = 0;
    const std::size_t nameLength = checkedField(attr.name.size(), "name");
    bool first = true;
    for (const IppValue &value : attr.values) {
        length += 1 + 2 + (first ? nameLength : 0) + 2;
        if (attr.tag == IppTag::begCollection) {
            auto members = std::get_if<IppCollection>(&value);
            if (!members)
                wrongKind(attr.tag, "a collection");
            // The begCollection record's header is counted above; 5 more bytes cover the closing
            // endCollection record.
            length += _collectionLength(*members, 1) + 5;
        } else {
            length += _valueLength(attr.tag, value);
        }
        first = false;
    }
    return length;
}

std::size_t IppCodec::_encodingLength(const IppMessage &message) {
    // Header: version 2 bytes, operation or status code 2, request id 4.
    std::size_t length = 8;
    for (const IppAttributeGroup &group : message.groups) {
        length += 1;
        for (const IppAttribute &attr : group.attributes)
            length += _attributeLength(attr);
    }
    // One byte for the end-of-attributes tag after the groups.
    length += 1;
    if (message.data)
        length += std::size_t(message.data->size());
    return length;
}

void IppCodec::_encodeStr(Writer &w, const IppValue &value) {
    std::string scratch;
    w.field(textForm(value, scratch));
}

void IppCodec::_encodeLangStr(Writer &w, const IppValue &value) {
    const auto &ls = std::get<IppLangString>(value);
    // The outer length must equal _valueLength's 4 + lang + value, or the final length check
    // fails.
    w.u16(uint32_t(4 + ls.lang.size() + ls.value.size()));
    w.field(ls.lang);
    w.field(ls.value);
}

void IppCodec::_encodeRangeOfInteger(Writer &w, const IppValue &value) {
    const auto &r = std::get<IppRange>(value);
    w.u16(8);
    w.i32(r.lower);
    w.i32(r.upper);
}

void IppCodec::_encodeResolution(Writer &w, const IppValue &value) {
    const auto &r = std::get<IppResolution>(value);
    w.u16(9);
    w.i32(r.crossFeed);
    w.i32(r.feedDirection);
    w.u8(uint32_t(r.unit));
}

void IppCodec::_encodeDateTime(Writer &w, const IppValue &value) {
    const auto &dt = std::get<QDateTime>(value);
    if (!dt.isValid())
        throw std::logic_error("IPP date-time value is not a valid time");
    const QDate date = dt.date();
    const QTime time = dt.time();
    // offsetFromUtc is in seconds, so -19800 is written as '-' 5 30.
    const int offset = dt.offsetFromUtc();
    const int magnitude = offset < 0 ? -offset : offset;
    w.u16(11);
    w.u16(uint32_t(date.year()));
    w.u8(uint32_t(date.month()));
    w.u8(uint32_t(date.day()));
    w.u8(uint32_t(time.hour()));
    w.u8(uint32_t(time.minute()));
    w.u8(uint32_t(time.second()));
    // The wire keeps only tenths of a second, so 250 ms is written as 2.
    w.u8(uint32_t(time.msec() / 100));
    w.u8(offset < 0 ? '-' : '+');
    w.u8(uint32_t(magnitude / 3600));
    w.u8(uint32_t(magnitude % 3600 / 60));
}

// Each case writes the 2-byte length before the value, so the byte count matches _valueLength for
// the same tag.
void IppCodec::_encodeValue(Writer &w, int tag, const IppValue &value) {
    switch (tag) {
    case IppTag::integer:
    case IppTag::enumeration:
        w.u16(4);
        w.i32(std::get<int32_t>(value));
        break;
    case IppTag::boolean:
        w.u16(1);
        w.u8(std::get<bool>(value) ? 1 : 0);
        break;
    case IppTag::dateTime:
        _encodeDateTime(w, value);
        break;
    case IppTag::resolution:
        _encodeResolution(w, value);
        break;
    case IppTag::rangeOfInteger:
        _encodeRangeOfInteger(w, value);
        break;
    case IppTag::textWithLanguage:
    case IppTag::nameWithLanguage:
        _encodeLangStr(w, value);
        break;
    case IppTag::unsupported:
    case IppTag::unknown:
    case IppTag::noValue:
        w.u16(0);
        break;
    default:
        _encodeStr(w, value);
    }
}

void IppCodec::_encodeCollection(Writer &w, const IppCollection &members, int depth) {
    for (const IppAttribute &m : members) {
        if (m.values.empty())
            continue;
        // Each member opens with a memberAttrName record whose name field is empty and whose value
        // is the member name.
        w.u8(IppTag::memberAttrName);
        w.u16(0);
        w.field(m.name);
        if (m.tag == IppTag::begCollection) {
            w.u8(IppTag::begCollection);
            w.u16(0);
            w.u16(0);
            _encodeCollection(w, std::get<IppCollection>(m.values.front()), depth + 1);
            w.u8(IppTag::endCollection);
            w.u16(0);
            w.u16(0);
        } else {
            w.u8(uint32_t(m.tag));
            w.u16(0);
            _encodeValue(w, m.tag, m.values.front());
        }
    }
}

QByteArray IppCodec::encode(const IppMessage &message) {
    const std::size_t length = _encodingLength(message);
    QByteArray out(qsizetype(length), '\0');
    Writer w(out);
    w.u8(uint32_t(message.versionMajor));
    w.u8(uint32_t(message.versionMinor));
    w.u16(uint32_t(message.code));
    w.i32(message.requestId);
    for (const IppAttributeGroup &group : message.groups) {
        w.u8(uint32_t(group.tag));
        for (const IppAttribute &attr : group.attributes)
            _encodeAttribute(w, attr);
    }
    w.u8(IppTag::endOfAttributes);
    if (message.data)
        w.bytes(message.data->constData(), std::size_t(message.data->size()));
    // The Writer already checks each write; this catches a length pass that came out larger than
    // what was written.
    if (w.pos() != length)
        throw std::logic_error("IPP encoder length mismatch");
    return out;
}

void IppCodec::_encodeAttribute(Writer &w, const IppAttribute &attr) {
    bool first = true;
    for (const IppValue &value : attr.values) {
        w.u8(uint32_t(attr.tag));
        w.field(first ? std::string_view(attr.name) : std::string_view());
        if (attr.tag == IppTag::begCollection) {
            // The begCollection record has an empty value; the members follow, then an
            // endCollection record with empty name and value.
            w.u16(0);
            _encodeCollection(w, std::get<IppCollection>(value), 1);
            w.u8(IppTag::endCollection);
            w.u16(0);
            w.u16(0);
        } else {
            _encodeValue(w, attr.tag, value);
        }
        first = false;
    }
}

// Appends in place by growing out by the exact length and writing from the old end, leaving the
// earlier bytes as they were.
void IppCodec::appendAttribute(QByteArray &out, const IppAttribute &attribute) {
    const std::size_t length = _attributeLength(attribute);
    const qsizetype at = out.size();
    out.resize(at + qsizetype(length));
    Writer w(out, std::size_t(at));
    _encodeAttribute(w, attribute);
    if (w.pos() != at + length)
        throw std::logic_error("IPP encoder length mismatch");
}

// ---------------------------------------------------------------------------------------
// Decoding

std::string IppCodec::_decodeStr(Reader &r, std::size_t length) { return r.utf8(length); }

int32_t IppCodec::_decodeInt(Reader &r, std::size_t length) {
    if (length != 4)
        r.warn(QStringLiteral("[IppCodec] WARNING: integer value-length is %1, expected 4").arg(length));
    // Reads four bytes from the value start, then advances by the declared length, so a length of
    // 6 yields the first four bytes and skips all six.
    const int32_t v = r.i32At(r.pos());
    r.skip(length);
    return v;
}

int32_t IppCodec::_decodeEnum(Reader &r, std::size_t length) {
    if (length != 4)
        r.warn(QStringLiteral("[IppCodec] WARNING: enum value-length is %1, expected 4").arg(length));
    const int32_t v = r.i32At(r.pos());
    r.skip(length);
    return v;
}

bool IppCodec::_decodeBool(Reader &r, std::size_t length) {
    if (length != 1)
        r.warn(QStringLiteral("[IppCodec] WARNING: boolean value-length is %1, expected 1").arg(length));
    // Any byte other than 0x01 reads as false.
    const bool v = r.u8At(r.pos()) == 0x01;
    r.skip(length);
    return v;
}

IppLangString IppCodec::_decodeLangStr(Reader &r) {
    IppLangString ls;
    // The outer value length has already been consumed; the two inner 16-bit lengths decide how
    // much is read.
    ls.lang = r.utf8(r.u16());
    ls.value = r.utf8(r.u16());
    return ls;
}

IppRange IppCodec::_decodeRangeOfInteger(Reader &r) {
    IppRange range;
    range.lower = r.i32();
    range.upper = r.i32();
    return range;
}

IppResolution IppCodec::_decodeResolution(Reader &r) {
    IppResolution res;
    res.crossFeed = r.i32();
    res.feedDirection = r.i32();
    res.unit = int8_t(r.u8());
    return res;
}

QDateTime IppCodec::_decodeDateTime(Reader &r) {
    // Checks all eleven bytes up front, so a truncated value fails before any partial read.
    r.need(11, r.pos());
    const int year = r.u16();
    const int month = r.u8();
    const int day = r.u8();
    const int hour = r.u8();
    const int minute = r.u8();
    const int second = r.u8();
    const int deci = r.u8();
    const char sign = char(r.u8());
    const int offHours = r.u8();
    const int offMinutes = r.u8();
    // The offset is in minutes; it is subtracted below to reach UTC.
    int64_t offset = int64_t(offHours) * 60 + offMinutes;
    if (sign == '-')
        offset = -offset;
    const int64_t days = daysFromCivil(year, month, day);
    // Example: 1970-01-01 00:00:00.0 +01:00 gives 0 - 60*60000 ms, which is 1969-12-31 23:00 UTC;
    // the sender's offset is not kept.
    const int64_t ms = days * 86'400'000 + int64_t(hour) * 3'600'000 + int64_t(minute) * 60'000 +
                       int64_t(second) * 1000 + int64_t(deci) * 100 - offset * 60'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

IppValue IppCodec::_decodeValue(Reader &r, int tag) {
    // The declared length is consumed here; the date-time, resolution and range decoders then read
    // their fixed sizes and do not use n.
    const std::size_t n = r.u16();
    switch (tag) {
    case IppTag::unsupported:
    case IppTag::unknown:
    case IppTag::noValue:
        // An out-of-band value with no bytes becomes the string "no-value".
        return n > 0 ? _decodeStr(r, n) : std::string("no-value");
    case IppTag::integer:
        return _decodeInt(r, n);
    case IppTag::enumeration:
        return _decodeEnum(r, n);
    case IppTag::boolean:
        return _decodeBool(r, n);
    case IppTag::dateTime:
        return _decodeDateTime(r);
    case IppTag::resolution:
        return _decodeResolution(r);
    case IppTag::rangeOfInteger:
        return _decodeRangeOfInteger(r);
    case IppTag::textWithLanguage:
    case IppTag::nameWithLanguage:
        return _decodeLangStr(r);
    default:
        return n > 0 ? _decodeStr(r, n) : std::string();
    }
}

IppMessage IppCodec::decode(QByteArrayView bytes) {
    std::size_t dataOffset = 0;
    IppMessage message = _decodeAttributes(bytes, &dataOffset);
    // data stays unset when nothing follows the end-of-attributes tag; this overload copies the
    // trailing bytes.
    if (dataOffset < std::size_t(bytes.size()))
        message.data = bytes.sliced(qsizetype(dataOffset)).toByteArray();
    return message;
}

IppMessage IppCodec::decode(QByteArray &&bytes) {
    std::size_t dataOffset = 0;
    IppMessage message = _decodeAttributes(bytes, &dataOffset);
    if (dataOffset < std::size_t(bytes.size())) {
        // The rvalue overload reuses the caller's buffer for the document data instead of copying
        // it.
        QByteArray data = std::move(bytes);
        data.remove(0, qsizetype(dataOffset)); // moves the start, no copy, when unshared
        message.data = std::move(data);
    }
    return message;
}

IppMessage IppCodec::_decodeAttributes(QByteArrayView bytes, std::size_t *dataOffset) {
    const auto size = std::size_t(bytes.size());
    if (size < 8)
        throw IppFormatError("IPP message too short: " + std::to_string(size) + " bytes (minimum 8)");
    Reader r(reinterpret_cast<const unsigned char *>(bytes.data()), size);

    IppMessage message;
    message.versionMajor = int8_t(r.u8());
    message.versionMinor = int8_t(r.u8());
    message.code = int16_t(r.u16());
    message.requestId = r.i32();

    std::size_t attributeCount = 0;
    std::size_t valueCount = 0;
    int delimiter = r.u8();
    // Each pass opens a group with the delimiter tag read last; a message that ends early leaves
    // the loop with whatever has been read.
    while (delimiter != IppTag::endOfAttributes && !r.atEnd()) {
        if (message.groups.size() == kIppMaxGroups)
            throw IppFormatError("IPP message has more than " + std::to_string(kIppMaxGroups) + " attribute groups");
        IppAttributeGroup group{delimiter, {}};
        IppAttribute *current = nullptr;
        bool messageEnded = false;
        int8_t tag = int8_t(r.u8());
        // Tags up to 0x0F are delimiters; as int8_t, bytes of 0x80 and up are negative, so they
        // also end the group and become the next delimiter.
        while (tag > 0x0F && !r.atEnd()) {
            std::string name = r.utf8(r.u16());
            IppValue value = _decodeValue(r, tag);
            if (++valueCount > kIppMaxValues)
                throw IppFormatError("IPP message has more than " + std::to_string(kIppMaxValues) + " values");
            // A value with an empty name adds to the current attribute; a nameless first value
            // still opens an attribute with an empty name.
            if (!name.empty() || !current) {
                if (++attributeCount > kIppMaxAttributes)
                    throw IppFormatError("IPP message has more than " + std::to_string(kIppMaxAttributes) +
                                         " attributes");
                group.attributes.push_back(IppAttribute{tag, std::move(name), {}});
                current = &group.attributes.back();
            }
            current->values.push_back(std::move(value));
            // A message with no end-of-attributes tag keeps the groups read so far instead of
            // failing.
            if (r.atEnd()) {
                messageEnded = true;
                break;
            }
            tag = int8_t(r.u8());
        }
        message.groups.push_back(std::move(group));
        if (messageEnded)
            break;
        // The tag that ended the inner loop is the next group's delimiter, or the
        // end-of-attributes tag that stops the outer loop.
        delimiter = uint8_t(tag);
    }

    if (r.warnings() > kIppMaxLoggedWarnings)
        devLog(QStringLiteral("[IppCodec] WARNING: %1 more value-length warnings in this message")
                   .arg(r.warnings() - kIppMaxLoggedWarnings));
    *dataOffset = r.atEnd() ? size : r.pos();
    return message;
}

// ---------------------------------------------------------------------------------------
// Reading request values

const std::string *ippTextOf(const IppValue &value) {
    // Accepts either a plain or a language string; the pointer points into value and lives only as
    // long as value does.
    if (auto s = std::get_if<std::string>(&value))
        return s;
    if (auto ls = std::get_if<IppLangString>(&value))
        return &ls->value;
    return nullptr;
}

namespace {

[[noreturn]] void wrongRequestKind(std::string_view attribute, const char *expected) {
    throw IppAttributeError(std::string(attribute),
                            "IPP attribute \"" + std::string(attribute) + "\" is not " + expected);
}

} // namespace

// The returned reference points into value, so value must outlive it.
const std::string &ippRequireText(const IppValue &value, std::string_view attribute) {
    const std::string *text = ippTextOf(value);
    if (!text)
        wrongRequestKind(attribute, "a text");
    return *text;
}

int32_t ippRequireInteger(const IppValue &value, std::string_view attribute) {
    auto i = std::get_if<int32_t>(&value);
    if (!i)
        wrongRequestKind(attribute, "an integer");
    return *i;
}

bool ippRequireBoolean(const IppValue &value, std::string_view attribute) {
    auto b = std::get_if<bool>(&value);
    if (!b)
        wrongRequestKind(attribute, "a boolean");
    return *b;
}
