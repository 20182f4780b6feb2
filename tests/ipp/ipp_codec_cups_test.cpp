// libcups as an independent reader and writer of IPP: what IppCodec writes, ippReadIO
// reads back as the same attributes, and what ippWriteIO writes, IppCodec decodes.
#include "ipp/ipp_codec.h"

#include <cups/cups.h>
#include <cups/ipp.h>

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Lets a unique_ptr free a libcups message with ippDelete, so every early return or failed ASSERT
// in the tests still releases it.
struct IppDeleter {
    void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// A read cursor over a QByteArray for ippReadIO. It does not own the bytes, so they must outlive
// the reader. pos counts the bytes handed out so far, which cupsRead reports as consumed.
struct MemoryReader {
    const QByteArray *bytes;
    qsizetype pos = 0;
};

// The ippReadIO callback. It copies at most the bytes still unread and returns how many it copied.
// Example: with 10 bytes left and 32 wanted, it copies 10 and moves pos to the end; the next call
// returns 0.
ssize_t readMemory(void *context, ipp_uchar_t *buffer, size_t wanted) {
    auto *r = static_cast<MemoryReader *>(context);
    const qsizetype n = std::min<qsizetype>(qsizetype(wanted), r->bytes->size() - r->pos);
    // Once pos has reached the end, n is zero. Returning 0 tells libcups the input is over.
    if (n <= 0)
        return 0;
    std::memcpy(buffer, r->bytes->constData() + r->pos, size_t(n));
    r->pos += n;
    return n;
}

// The ippWriteIO callback. It appends every byte it is given and reports the full count, so the
// writer never sees a short write.
ssize_t writeMemory(void *context, ipp_uchar_t *buffer, size_t count) {
    static_cast<QByteArray *>(context)->append(reinterpret_cast<const char *>(buffer), qsizetype(count));
    return ssize_t(count);
}

// Parses bytes with libcups; returns the message and how many bytes it consumed.
IppPtr cupsRead(const QByteArray &bytes, qsizetype *consumed = nullptr) {
    // The message is owned by the IppPtr, so it is freed when cupsRead returns null.
    IppPtr ipp(ippNew());
    MemoryReader reader{&bytes};
    // Blocking mode is on and there is no parent message. Any state other than IPP_STATE_DATA (an
    // error, or input that ended early) yields null. When the state is DATA, pos stops where the
    // attributes end, and GroupsAndDocumentData relies on that to find the document.
    const ipp_state_t state = ippReadIO(&reader, readMemory, 1, nullptr, ipp.get());
    if (state != IPP_STATE_DATA)
        return nullptr;
    if (consumed)
        *consumed = reader.pos;
    return ipp;
}

QByteArray cupsWrite(ipp_t *ipp) {
    QByteArray out;
    // ippWriteIO carries on from the message's state. A message that ippReadIO left in the data
    // state would therefore not be written again without this reset to idle. The reset also lets
    // one message be written twice, as the last test does.
    ippSetState(ipp, IPP_STATE_IDLE);
    // This is EXPECT rather than ASSERT because the function returns a value. If it fails, the
    // caller still gets whatever was written.
    EXPECT_EQ(ippWriteIO(&out, writeMemory, 1, nullptr, ipp), IPP_STATE_DATA);
    return out;
}

// Renders the attribute's values as libcups formats them, so two attributes can be compared as
// text. The buffer bounds the text at 4095 characters.
std::string cupsValueString(ipp_attribute_t *attr) {
    char buffer[4096];
    ippAttributeString(attr, buffer, sizeof buffer);
    return buffer;
}

// The dateTime value as ippAddDate takes it. Because the dateTime case demands byte-identical
// output from both writers, these bytes must be exactly what IppCodec writes for kIstTime.
const ipp_uchar_t kIstBytes[11] = {0x07, 0xE8, 0x03, 0x05, 0x0E, 0x07, 0x09, 0x02, '+', 0x05, 0x1E};
// The local time is 14:07:09.250 at +05:30. Decoding gives 08:37:09.200 UTC: the offset is
// subtracted and the 250 ms is cut to whole tenths.
const QDateTime kIstTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::OffsetFromUTC, 5 * 3600 + 30 * 60);

// Our twin of cupsMediaSize. The members must appear in the same order, since the encoded bytes
// are compared.
IppCollection mediaSize(int32_t x, int32_t y) {
    return {IppAttribute::of("x-dimension", IppTag::integer, x), IppAttribute::of("y-dimension", IppTag::integer, y)};
}

// Nests the media-size collection as the first member. The member order matches cupsMediaCol,
// again because the bytes are compared.
IppCollection mediaCol(int32_t x, int32_t y, const char *keyword) {
    return {IppAttribute::of("media-size", IppTag::begCollection, mediaSize(x, y)),
            IppAttribute::of("media-size-name", IppTag::keyword, keyword),
            IppAttribute::of("media-top-margin", IppTag::integer, int32_t(0)),
            IppAttribute::of("media-type", IppTag::keyword, "photographic")};
}

// Returns a new message that the caller owns and must ippDelete.
ipp_t *cupsMediaSize(int x, int y) {
    ipp_t *size = ippNew();
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", x);
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", y);
    return size;
}

ipp_t *cupsMediaCol(int x, int y, const char *keyword) {
    ipp_t *col = ippNew();
    ipp_t *size = cupsMediaSize(x, y);
    ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
    // This helper's hold on the inner collection is released once it has been attached to col.
    ippDelete(size);
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, keyword);
    ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-top-margin", 0);
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, "photographic");
    return col;
}

// One value kind as both writers build it. label names the case in failure traces, ours is what
// IppCodec encodes, and addWithCups adds the same attribute to a libcups message in the given
// group.
struct ValueCase {
    const char *label;
    IppAttribute ours;
    std::function<void(ipp_t *, ipp_tag_t group)> addWithCups;
    // what IppCodec reads back when it differs from `ours` (out-of-band texts, collections)
    std::optional<std::vector<IppValue>> decodedValues = std::nullopt;
};

// Every case must encode to the same bytes with both writers, and each writer must decode the
// other's bytes.
std::vector<ValueCase> valueCases() {
    std::vector<ValueCase> cases;
    auto add = [&](ValueCase c) { cases.push_back(std::move(c)); };
    // The smallest 32-bit integer is spelled as -2147483647 - 1 because the literal 2147483648
    // does not fit in an int. The case checks sign handling at the extreme.
    add({"integer", IppAttribute::of("job-id", IppTag::integer, int32_t(-2147483647 - 1)),
         [](ipp_t *p, ipp_tag_t g) { ippAddInteger(p, g, IPP_TAG_INTEGER, "job-id", -2147483647 - 1); }});
    // 70000 does not fit in 16 bits, so it also checks that the full four bytes are carried.
    add({"integers", IppAttribute::of("ints", IppTag::integer, std::vector<IppValue>{int32_t(1), int32_t(70000)}),
         [](ipp_t *p, ipp_tag_t g) {
             const int v[] = {1, 70000};
             ippAddIntegers(p, g, IPP_TAG_INTEGER, "ints", 2, v);
         }});
    add({"enums", IppAttribute::of("operations-supported", IppTag::enumeration,
                                   std::vector<IppValue>{int32_t(2), int32_t(4), int32_t(11)}),
         [](ipp_t *p, ipp_tag_t g) {
             const int v[] = {2, 4, 11};
             ippAddIntegers(p, g, IPP_TAG_ENUM, "operations-supported", 3, v);
         }});
    add({"booleans", IppAttribute::of("b", IppTag::boolean, std::vector<IppValue>{true, false}),
         [](ipp_t *p, ipp_tag_t g) {
             // ippAddBooleans takes its values as a char array, one char per boolean.
             const char v[] = {1, 0};
             ippAddBooleans(p, g, "b", 2, v);
         }});
    // The text contains a multi-byte UTF-8 sequence, which both sides must carry unchanged.
    add({"text", IppAttribute::of("printer-info", IppTag::text, "Fotodrucker \xe2\x80\x93 10x15"),
         [](ipp_t *p, ipp_tag_t g) {
             ippAddString(p, g, IPP_TAG_TEXT, "printer-info", nullptr, "Fotodrucker \xe2\x80\x93 10x15");
         }});
    add({"name", IppAttribute::of("job-name", IppTag::name, "IMG_0001.jpg"),
         [](ipp_t *p, ipp_tag_t g) { ippAddString(p, g, IPP_TAG_NAME, "job-name", nullptr, "IMG_0001.jpg"); }});
    // IppLangString holds the language first and the text second. This matches the language and
    // value arguments of ippAddString.
    add({"textWithLanguage", IppAttribute::of("status-message", IppTag::textWithLanguage, IppLangString{"en-us", "successful-ok"}),
         [](ipp_t *p, ipp_tag_t g) { ippAddString(p, g, IPP_TAG_TEXTLANG, "status-message", "en-us", "successful-ok"); }});
    // The literal is split after \xbc because a hex escape keeps consuming hex digits, and the 'c'
    // that follows would otherwise join it.
    add({"nameWithLanguage", IppAttribute::of("printer-name", IppTag::nameWithLanguage, IppLangString{"de", "K\xc3\xbc" "che"}),
         [](ipp_t *p, ipp_tag_t g) { ippAddString(p, g, IPP_TAG_NAMELANG, "printer-name", "de", "K\xc3\xbc" "che"); }});
    add({"keywords", IppAttribute::of("ipp-versions-supported", IppTag::keyword, std::vector<IppValue>{"1.1", "2.0"}),
         [](ipp_t *p, ipp_tag_t g) {
             const char *v[] = {"1.1", "2.0"};
             ippAddStrings(p, g, IPP_TAG_KEYWORD, "ipp-versions-supported", 2, nullptr, v);
         }});
    add({"uri", IppAttribute::of("printer-uri", IppTag::uri, "ipp://quillonprint.local:8080/ipp/print/1-normal"),
         [](ipp_t *p, ipp_tag_t g) {
             ippAddString(p, g, IPP_TAG_URI, "printer-uri", nullptr, "ipp://quillonprint.local:8080/ipp/print/1-normal");
         }});
    add({"charset", IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"),
         [](ipp_t *p, ipp_tag_t g) { ippAddString(p, g, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8"); }});
    add({"naturalLanguage", IppAttribute::of("attributes-natural-language", IppTag::naturalLanguage, "en-us"),
         [](ipp_t *p, ipp_tag_t g) {
             ippAddString(p, g, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en-us");
         }});
    add({"mimeMediaTypes", IppAttribute::of("document-format-supported", IppTag::mimeMediaType,
                                            std::vector<IppValue>{"image/urf", "image/jpeg"}),
         [](ipp_t *p, ipp_tag_t g) {
             const char *v[] = {"image/urf", "image/jpeg"};
             ippAddStrings(p, g, IPP_TAG_MIMETYPE, "document-format-supported", 2, nullptr, v);
         }});
    add({"octetString", IppAttribute::of("o", IppTag::octetString, "abc"),
         [](ipp_t *p, ipp_tag_t g) { ippAddOctetString(p, g, "o", "abc", 3); }});
    add({"dateTime", IppAttribute::of("printer-current-time", IppTag::dateTime, kIstTime),
         [](ipp_t *p, ipp_tag_t g) { ippAddDate(p, g, "printer-current-time", kIstBytes); },
         // read as UTC, milliseconds cut to tenths of a second
         std::vector<IppValue>{QDateTime(QDate(2024, 3, 5), QTime(8, 37, 9, 200), Qt::UTC)}});
    // The byte comparison ties the unit value 3 to IPP_RES_PER_INCH.
    add({"resolution", IppAttribute::of("printer-resolution-default", IppTag::resolution, IppResolution{300, 600, 3}),
         [](ipp_t *p, ipp_tag_t g) {
             ippAddResolution(p, g, "printer-resolution-default", IPP_RES_PER_INCH, 300, 600);
         }});
    add({"rangeOfInteger", IppAttribute::of("copies-supported", IppTag::rangeOfInteger, IppRange{1, 999}),
         [](ipp_t *p, ipp_tag_t g) { ippAddRange(p, g, "copies-supported", 1, 999); }});
    // The out-of-band no-value value decodes back to its own text, so this case needs no
    // decodedValues.
    add({"no-value", IppAttribute::of("time-at-completed", IppTag::noValue, "no-value"),
         [](ipp_t *p, ipp_tag_t g) { ippAddOutOfBand(p, g, IPP_TAG_NOVALUE, "time-at-completed"); }});
    // The unsupported and unknown tags are kept on decode, since the test compares a.tag with
    // ours.tag. Their value, however, reads back as the text no-value.
    add({"unsupported", IppAttribute::of("printer-description", IppTag::unsupported, "unsupported"),
         [](ipp_t *p, ipp_tag_t g) { ippAddOutOfBand(p, g, IPP_TAG_UNSUPPORTED_VALUE, "printer-description"); },
         std::vector<IppValue>{"no-value"}});
    add({"unknown", IppAttribute::of("u", IppTag::unknown, "x"),
         [](ipp_t *p, ipp_tag_t g) { ippAddOutOfBand(p, g, IPP_TAG_UNKNOWN, "u"); }, std::vector<IppValue>{"no-value"}});
    // A collection decodes flattened. An empty string opens it, member names alternate with their
    // values, and a second empty string closes it.
    add({"collection", IppAttribute::of("media-size-supported", IppTag::begCollection, mediaSize(10160, 15240)),
         [](ipp_t *p, ipp_tag_t g) {
             ipp_t *size = cupsMediaSize(10160, 15240);
             ippAddCollection(p, g, "media-size-supported", size);
             ippDelete(size);
         },
         std::vector<IppValue>{"", "x-dimension", int32_t(10160), "y-dimension", int32_t(15240), ""}});
    // Each collection value opens and closes with an empty string. The nested media-size adds its
    // own pair, and the two values of the attribute follow one after the other.
    add({"nested collections",
         IppAttribute::of("media-col-database", IppTag::begCollection,
                          std::vector<IppValue>{mediaCol(10160, 15240, "na_index-4x6_4x6in"),
                                                mediaCol(5080, 15240, "custom_2x6in_2x6in")}),
         [](ipp_t *p, ipp_tag_t g) {
             const ipp_t *cols[] = {cupsMediaCol(10160, 15240, "na_index-4x6_4x6in"),
                                    cupsMediaCol(5080, 15240, "custom_2x6in_2x6in")};
             ippAddCollections(p, g, "media-col-database", 2, cols);
             // The libcups collections are released after being added. const_cast is needed
             // because the array holds const pointers.
             ippDelete(const_cast<ipp_t *>(cols[0]));
             ippDelete(const_cast<ipp_t *>(cols[1]));
         },
         std::vector<IppValue>{"",
                               "media-size", "", "x-dimension", int32_t(10160), "y-dimension", int32_t(15240), "",
                               "media-size-name", "na_index-4x6_4x6in",
                               "media-top-margin", int32_t(0),
                               "media-type", "photographic", "",
                               "",
                               "media-size", "", "x-dimension", int32_t(5080), "y-dimension", int32_t(15240), "",
                               "media-size-name", "custom_2x6in_2x6in",
                               "media-top-margin", int32_t(0),
                               "media-type", "photographic", ""}});
    return cases;
}

// The header must match cupsOneAttributeMessage: version 2.0, request id 77, and code 0x000B. The
// test checks that 0x000B reads back in libcups as IPP_OP_GET_PRINTER_ATTRIBUTES.
IppMessage oneAttributeMessage(const IppAttribute &attr, int groupTag) {
    IppMessage m;
    m.versionMajor = 2;
    m.versionMinor = 0;
    m.code = 0x000B;
    m.requestId = 77;
    m.groups.push_back({groupTag, {attr}});
    return m;
}

// The libcups twin of oneAttributeMessage. The case's callback supplies the single attribute in
// the given group.
IppPtr cupsOneAttributeMessage(const ValueCase &c, ipp_tag_t group) {
    IppPtr ipp(ippNew());
    ippSetVersion(ipp.get(), 2, 0);
    ippSetOperation(ipp.get(), IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippSetRequestId(ipp.get(), 77);
    c.addWithCups(ipp.get(), group);
    return ipp;
}

} // namespace

// Each case is checked three ways: byte equality of the two encodings, libcups reading our bytes,
// and IppCodec reading the libcups bytes.
TEST(IppCodecWithCups, EveryValueKindBothWays) {
    for (const ValueCase &c : valueCases()) {
        SCOPED_TRACE(c.label);
        // Collection cases go in the printer attributes group and all other cases in the operation
        // group. The same tag is then expected back on both sides.
        const int groupTag = c.ours.tag == IppTag::begCollection ? IppTag::printerAttributes : IppTag::operationAttributes;
        const IppMessage ours = oneAttributeMessage(c.ours, groupTag);
        IppPtr reference = cupsOneAttributeMessage(c, ipp_tag_t(groupTag));

        // the two writers agree byte for byte
        const QByteArray ourBytes = IppCodec::encode(ours);
        const QByteArray cupsBytes = cupsWrite(reference.get());
        // The bytes are compared as hex so that a mismatch prints readably.
        EXPECT_EQ(ourBytes.toHex(), cupsBytes.toHex());

        // libcups reads our bytes as the attribute it built itself
        qsizetype consumed = 0;
        IppPtr parsed = cupsRead(ourBytes, &consumed);
        ASSERT_TRUE(parsed);
        // The message carries no document, so libcups must consume every byte we wrote.
        EXPECT_EQ(consumed, ourBytes.size());
        EXPECT_EQ(ippGetVersion(parsed.get(), nullptr), 2);
        EXPECT_EQ(ippGetOperation(parsed.get()), IPP_OP_GET_PRINTER_ATTRIBUTES);
        EXPECT_EQ(ippGetRequestId(parsed.get()), 77);
        ipp_attribute_t *got = ippFindAttribute(parsed.get(), c.ours.name.c_str(), IPP_TAG_ZERO);
        ipp_attribute_t *want = ippFindAttribute(reference.get(), c.ours.name.c_str(), IPP_TAG_ZERO);
        ASSERT_TRUE(got);
        ASSERT_TRUE(want);
        EXPECT_EQ(ippGetGroupTag(got), groupTag);
        EXPECT_EQ(ippGetValueTag(got), ippGetValueTag(want));
        EXPECT_EQ(ippGetCount(got), ippGetCount(want));
        EXPECT_EQ(cupsValueString(got), cupsValueString(want));

        // we read what libcups wrote
        const IppMessage decoded = IppCodec::decode(cupsBytes);
        EXPECT_EQ(decoded.versionMajor, 2);
        EXPECT_EQ(decoded.code, 0x000B);
        EXPECT_EQ(decoded.requestId, 77);
        ASSERT_EQ(decoded.groups.size(), 1u);
        EXPECT_EQ(decoded.groups[0].tag, groupTag);
        ASSERT_EQ(decoded.groups[0].attributes.size(), 1u);
        const IppAttribute &a = decoded.groups[0].attributes[0];
        EXPECT_EQ(a.name, c.ours.name);
        EXPECT_EQ(a.tag, c.ours.tag);
        // Cases whose values change on decode (out-of-band texts, flattened collections) supply
        // decodedValues. All other cases must read back as written.
        EXPECT_EQ(a.values, c.decodedValues.value_or(c.ours.values));
        EXPECT_FALSE(decoded.data.has_value());
    }
}

// A Print-Job request with three groups and document data after the attributes.
TEST(IppCodecWithCups, GroupsAndDocumentData) {
    IppMessage ours;
    ours.versionMajor = 1;
    ours.versionMinor = 1;
    ours.code = 0x0002;
    ours.requestId = 123456;
    ours.groups.push_back({IppTag::operationAttributes,
                           {IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"),
                            IppAttribute::of("attributes-natural-language", IppTag::naturalLanguage, "en-us"),
                            IppAttribute::of("printer-uri", IppTag::uri, "ipp://localhost/ipp/print/1-normal"),
                            IppAttribute::of("document-format", IppTag::mimeMediaType, "image/jpeg")}});
    ours.groups.push_back({IppTag::jobAttributes, {IppAttribute::of("copies", IppTag::integer, int32_t(2))}});
    ours.groups.push_back({IppTag::printerAttributes, {IppAttribute::of("printer-state", IppTag::enumeration, int32_t(3))}});
    const QByteArray document = QByteArray::fromHex("FFD8FFE000104A464946") + QByteArray(5000, 'x');
    ours.data = document;

    const QByteArray bytes = IppCodec::encode(ours);
    qsizetype consumed = 0;
    IppPtr parsed = cupsRead(bytes, &consumed);
    ASSERT_TRUE(parsed);
    // Everything after the attributes that libcups consumed must be exactly the document.
    EXPECT_EQ(bytes.mid(consumed), document);
    EXPECT_EQ(ippGetOperation(parsed.get()), IPP_OP_PRINT_JOB);
    EXPECT_EQ(ippGetRequestId(parsed.get()), 123456);
    std::vector<int> groupOrder;
    for (ipp_attribute_t *a = ippFirstAttribute(parsed.get()); a; a = ippNextAttribute(parsed.get()))
        groupOrder.push_back(ippGetGroupTag(a));
    // IPP group tags 1, 2 and 4 are the operation, job and printer attribute groups. The four
    // operation attributes must come first and in order.
    EXPECT_EQ(groupOrder, (std::vector<int>{1, 1, 1, 1, 2, 4}));
    EXPECT_EQ(ippGetInteger(ippFindAttribute(parsed.get(), "copies", IPP_TAG_INTEGER), 0), 2);

    // and back: libcups writes the attributes, the document follows
    const QByteArray cupsBytes = cupsWrite(parsed.get()) + document;
    EXPECT_EQ(cupsBytes, bytes);
    const IppMessage back = IppCodec::decode(cupsBytes);
    ASSERT_EQ(back.groups.size(), 3u);
    EXPECT_EQ(back.groups[1].attributes[0].values, std::vector<IppValue>{int32_t(2)});
    ASSERT_TRUE(back.data.has_value());
    EXPECT_EQ(*back.data, document);
}

TEST(IppCodecWithCups, ResponseStatusAndUnsupportedGroup) {
    IppPtr response(ippNew());
    ippSetVersion(response.get(), 1, 1);
    // The status code is expected to decode into m.code as 0x040B.
    ippSetStatusCode(response.get(), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    ippSetRequestId(response.get(), 9);
    ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    // The IPP_TAG_UNSUPPORTED_GROUP group must map to IppTag::unsupportedAttributes.
    ippAddInteger(response.get(), IPP_TAG_UNSUPPORTED_GROUP, IPP_TAG_INTEGER, "copies", 0);
    const IppMessage m = IppCodec::decode(cupsWrite(response.get()));
    EXPECT_EQ(m.versionMajor, 1);
    EXPECT_EQ(m.versionMinor, 1);
    EXPECT_EQ(m.code, 0x040B);
    ASSERT_EQ(m.groups.size(), 2u);
    EXPECT_EQ(m.groups[1].tag, IppTag::unsupportedAttributes);
    EXPECT_EQ(m.groups[1].attributes[0].name, "copies");
    // cupsWrite is called a second time on the same message. This works because it resets the
    // message state each time.
    EXPECT_EQ(IppCodec::encode(m), cupsWrite(response.get()));
}
