#pragma once

// IPP/1.1 and IPP/2.0 message encoding (RFC 8010). The only place where IPP bytes are
// read or written; stateless.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Delimiter and value tags the station reads and writes.
struct IppTag {
    // delimiters
    static constexpr int operationAttributes = 0x01;
    static constexpr int jobAttributes = 0x02;
    static constexpr int endOfAttributes = 0x03;
    static constexpr int printerAttributes = 0x04;
    static constexpr int unsupportedAttributes = 0x05;
    // out-of-band
    static constexpr int unsupported = 0x10;
    static constexpr int unknown = 0x12;
    static constexpr int noValue = 0x13;
    // values
    static constexpr int integer = 0x21;
    static constexpr int boolean = 0x22;
    static constexpr int enumeration = 0x23;
    static constexpr int octetString = 0x30;
    static constexpr int dateTime = 0x31;
    static constexpr int resolution = 0x32;
    static constexpr int rangeOfInteger = 0x33;
    static constexpr int begCollection = 0x34;
    static constexpr int textWithLanguage = 0x35;
    static constexpr int nameWithLanguage = 0x36;
    static constexpr int endCollection = 0x37;
    static constexpr int text = 0x41;
    static constexpr int name = 0x42;
    static constexpr int keyword = 0x44;
    static constexpr int uri = 0x45;
    static constexpr int charset = 0x47;
    static constexpr int naturalLanguage = 0x48;
    static constexpr int mimeMediaType = 0x49;
    static constexpr int memberAttrName = 0x4A;
};

// Default member values are what the encoder writes for a missing key.
struct IppResolution {
    int32_t crossFeed = 0;
    int32_t feedDirection = 0;
    int32_t unit = 3; // dots per inch
    bool operator==(const IppResolution &) const = default;
};

struct IppRange {
    int32_t lower = 0;
    int32_t upper = 0;
    bool operator==(const IppRange &) const = default;
};

struct IppLangString {
    std::string lang;
    std::string value;
    bool operator==(const IppLangString &) const = default;
};

struct IppAttribute;
// One collection value: its member attributes, in order.
using IppCollection = std::vector<IppAttribute>;

// A value in memory. Texts are UTF-8. monostate is an absent value (written with length 0).
using IppValue = std::variant<std::monostate, int32_t, bool, std::string, QDateTime, IppResolution,
                              IppRange, IppLangString, IppCollection>;

struct IppAttribute {
    int tag = 0;
    std::string name;
    std::vector<IppValue> values; // the first carries the name; the rest are additional values

    static IppAttribute of(std::string name, int tag, IppValue value);
    static IppAttribute of(std::string name, int tag, std::vector<IppValue> values);
    bool operator==(const IppAttribute &) const = default;
};

struct IppAttributeGroup {
    int tag = 0;
    std::vector<IppAttribute> attributes;
    bool operator==(const IppAttributeGroup &) const = default;
};

struct IppMessage {
    int versionMajor = 1;
    int versionMinor = 1;
    int code = 0; // operation-id in a request, status-code in a response
    int32_t requestId = 0;
    std::vector<IppAttributeGroup> groups;
    std::optional<QByteArray> data; // bytes after the end-of-attributes tag
};

// The body is not a well-formed IPP message (too short, bad UTF-8).
class IppFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A length or value runs past the end of the body.
class IppBoundsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one message may decode into; past any of them decode() throws IppFormatError,
// so a body of tiny records cannot grow into gigabytes of groups and attributes.
inline constexpr std::size_t kIppMaxGroups = 64;
inline constexpr std::size_t kIppMaxAttributes = 2'000; // in all groups together
inline constexpr std::size_t kIppMaxValues = 20'000;    // in all attributes together
// Value-length warnings one message may write to the log; the rest are counted in one line.
inline constexpr int kIppMaxLoggedWarnings = 50;

// A request attribute whose value is of a kind the operation cannot use (an integer where
// a text belongs, ...). The print service answers it with an IPP status.
class IppAttributeError : public std::invalid_argument {
public:
    IppAttributeError(std::string attribute, const std::string &message)
        : std::invalid_argument(message), _attribute(std::move(attribute)) {}
    const std::string &attribute() const noexcept { return _attribute; }

private:
    std::string _attribute;
};

class IppCodec {
public:
    // Exact-size encoding. A value of the wrong kind for its tag is a programming error
    // and throws std::logic_error.
    static QByteArray encode(const IppMessage &message);
    // Throws IppFormatError or IppBoundsError on short, truncated or malformed input.
    static IppMessage decode(QByteArrayView bytes);
    // The same, taking over the buffer: the document data becomes the tail of `bytes`
    // instead of a copy of it (a request body of tens of megabytes is not copied).
    static IppMessage decode(QByteArray &&bytes);
    // Appends one attribute as encode() writes it inside its group (tag, name and every
    // value), so answers can be put together from pieces encoded once.
    static void appendAttribute(QByteArray &out, const IppAttribute &attribute);

private:
    class Reader;
    class Writer;

    static std::size_t _encodingLength(const IppMessage &message);
    static std::size_t _attributeLength(const IppAttribute &attribute);
    static void _encodeAttribute(Writer &w, const IppAttribute &attribute);
    static std::size_t _valueLength(int tag, const IppValue &value);
    static std::size_t _collectionLength(const IppCollection &members, int depth);
    static std::size_t _strEncodingLength(const IppValue &value);
    static void _encodeValue(Writer &w, int tag, const IppValue &value);
    static void _encodeCollection(Writer &w, const IppCollection &members, int depth);
    static void _encodeStr(Writer &w, const IppValue &value);
    static void _encodeLangStr(Writer &w, const IppValue &value);
    static void _encodeRangeOfInteger(Writer &w, const IppValue &value);
    static void _encodeResolution(Writer &w, const IppValue &value);
    static void _encodeDateTime(Writer &w, const IppValue &value);

    static IppMessage _decodeAttributes(QByteArrayView bytes, std::size_t *dataOffset);
    static IppValue _decodeValue(Reader &r, int tag);
    static std::string _decodeStr(Reader &r, std::size_t length);
    static int32_t _decodeInt(Reader &r, std::size_t length);
    static int32_t _decodeEnum(Reader &r, std::size_t length);
    static bool _decodeBool(Reader &r, std::size_t length);
    static IppLangString _decodeLangStr(Reader &r);
    static IppRange _decodeRangeOfInteger(Reader &r);
    static IppResolution _decodeResolution(Reader &r);
    static QDateTime _decodeDateTime(Reader &r);
};

// Reading request values. Texts and names count with or without a language (a client may
// send "job-name" as nameWithLanguage); any other kind throws IppAttributeError naming
// the attribute.
const std::string *ippTextOf(const IppValue &value); // nullptr for a value of another kind
const std::string &ippRequireText(const IppValue &value, std::string_view attribute);
int32_t ippRequireInteger(const IppValue &value, std::string_view attribute);
bool ippRequireBoolean(const IppValue &value, std::string_view attribute);

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool ippIsValidUtf8(const char *data, std::size_t size);
