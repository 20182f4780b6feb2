// IppCodec on hand-made byte sequences: the exact bytes it writes and how it reads
// short, truncated and odd input.
#include "ipp/ipp_codec.h"

#include "support/test_support.h"

#include <QTimeZone>

#include <map>

#include <gtest/gtest.h>

using testing_support::LogCapture;

namespace {

// Adjacent string literals are joined before this runs, so "01" "44" reaches fromHex as "0144".
// The spacing only groups fields for the reader.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Each header here is 8 bytes: one byte each for the major and minor version, two for the code and
// four for the request id. For example, header(11, 42) is 02 00 00 0B 00 00 00 2A.
IppMessage header(int code = 0, int32_t requestId = 1) {
    IppMessage m;
    m.versionMajor = 2;
    m.versionMinor = 0;
    m.code = code;
    m.requestId = requestId;
    return m;
}

// The group tag is the first body byte. operationAttributes appears as 01 and printerAttributes as
// 04 in the expected bytes below.
IppMessage withAttributes(std::vector<IppAttribute> attributes, int groupTag = IppTag::operationAttributes) {
    IppMessage m = header();
    m.groups.push_back(IppAttributeGroup{groupTag, std::move(attributes)});
    return m;
}

// Encoded bytes of a message minus its 8-byte header.
QByteArray bodyOf(const IppMessage &m) { return IppCodec::encode(m).mid(8); }

// Local 14:07:09.250 at +05:30 is 08:37:09.250 UTC. The 250 ms matter because the wire form keeps
// only tenths of a second.
const QDateTime kIstTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::OffsetFromUTC, 5 * 3600 + 30 * 60);

} // namespace

// Fewer than 8 bytes gives an IppFormatError that names the size and the minimum. Exactly 8 bytes
// passes that check and fails later with the separate IppBoundsError type, so the two failures can
// be told apart.
TEST(IppCodecDecode, ShortBodiesFail) {
    try {
        IppCodec::decode(hex("02000001000000"));
        FAIL() << "7 bytes decoded";
    } catch (const IppFormatError &e) {
        EXPECT_STREQ(e.what(), "IPP message too short: 7 bytes (minimum 8)");
    }
    EXPECT_THROW(IppCodec::decode(QByteArray()), IppFormatError);
    // a header and nothing else runs out where the first group tag should be
    EXPECT_THROW(IppCodec::decode(hex("0200000B0000002A")), IppBoundsError);
}

// 01 opens the operation group and 03 ends the message straight after it. The group therefore
// exists with no attributes, and with no bytes after the end tag, data stays unset rather than
// holding an empty array.
TEST(IppCodecDecode, HeaderAndEmptyGroup) {
    const IppMessage m = IppCodec::decode(hex("0200000B0000002A0103"));
    EXPECT_EQ(m.versionMajor, 2);
    EXPECT_EQ(m.versionMinor, 0);
    EXPECT_EQ(m.code, 11);
    EXPECT_EQ(m.requestId, 42);
    ASSERT_EQ(m.groups.size(), 1u);
    EXPECT_EQ(m.groups[0].tag, IppTag::operationAttributes);
    EXPECT_TRUE(m.groups[0].attributes.empty());
    EXPECT_FALSE(m.data.has_value());
}

// Every header field is read as signed: FF is -1, 80 is -128, FFFE is -2 and FFFFFFFF is -1. The
// 03 right after the header leaves the message with no group at all.
TEST(IppCodecDecode, HeaderFieldsAreSigned) {
    const IppMessage m = IppCodec::decode(hex("FF80FFFEFFFFFFFF03"));
    EXPECT_EQ(m.versionMajor, -1);
    EXPECT_EQ(m.versionMinor, -128);
    EXPECT_EQ(m.code, -2);
    EXPECT_EQ(m.requestId, -1);
    EXPECT_TRUE(m.groups.empty());
}

TEST(IppCodecRoundTrip, MultiValuedAttribute) {
    const IppMessage m = withAttributes(
        {IppAttribute::of("ipp-versions-supported", IppTag::keyword, std::vector<IppValue>{"1.1", "2.0", "2.2"})});
    const QByteArray body = bodyOf(m);
    // The first record carries tag 44 (keyword), the 22-byte name (0x16 = 22) and the first value.
    // Each further value repeats the tag with name-length 0000, which marks it as belonging to the
    // attribute before it.
    EXPECT_EQ(body, hex("01" "440016") + "ipp-versions-supported" + hex("0003") + "1.1" + hex("4400000003") +
                        "2.0" + hex("4400000003") + "2.2" + hex("03"));
    const IppMessage back = IppCodec::decode(IppCodec::encode(m));
    ASSERT_EQ(back.groups.size(), 1u);
    ASSERT_EQ(back.groups[0].attributes.size(), 1u);
    const IppAttribute &a = back.groups[0].attributes[0];
    EXPECT_EQ(a.name, "ipp-versions-supported");
    EXPECT_EQ(a.values, (std::vector<IppValue>{"1.1", "2.0", "2.2"}));
}

TEST(IppCodecDecode, UnnamedFirstRecordBecomesAttributeNamedEmpty) {
    // group 0x01, keyword record with name-length 0 and value "x", then another additional value
    const IppMessage m = IppCodec::decode(hex("0101000000000001" "01" "44000000017844000000017903"));
    // A nameless record with no attribute before it is not refused. It starts an attribute named
    // "", and the next zero-name record adds its value to that attribute.
    ASSERT_EQ(m.groups[0].attributes.size(), 1u);
    EXPECT_EQ(m.groups[0].attributes[0].name, "");
    EXPECT_EQ(m.groups[0].attributes[0].values, (std::vector<IppValue>{"x", "y"}));
}

TEST(IppCodecRoundTrip, OutOfBandValues) {
    // written with length 0 whatever the attribute holds
    const IppMessage m = withAttributes({IppAttribute::of("a", IppTag::noValue, "no-value"),
                                         IppAttribute::of("b", IppTag::unsupported, "unsupported")});
    // Tag 13 is noValue and 10 is unsupported. Each record is the tag, name-length 0001, the
    // one-byte name, then value-length 0000, so the strings given to of() never reach the wire.
    EXPECT_EQ(bodyOf(m), hex("01" "1300016100" "00" "1000016200" "00" "03"));
    const IppMessage back = IppCodec::decode(IppCodec::encode(m));
    EXPECT_EQ(back.groups[0].attributes[0].values, std::vector<IppValue>{"no-value"});
    // Zero-length out-of-band values come back as the text "no-value" under either tag. So
    // attribute b holds "no-value" after decoding, not "unsupported".
    EXPECT_EQ(back.groups[0].attributes[1].values, std::vector<IppValue>{"no-value"});
    // the same tag with a value of 8 bytes reads as that text
    const IppMessage spelled = IppCodec::decode(hex("0101000000000001" "01" "1300016100086e6f2d76616c7565" "03"));
    EXPECT_EQ(spelled.groups[0].attributes[0].values, std::vector<IppValue>{"no-value"});
}

TEST(IppCodecDecode, IntegerWithShortLengthReadsFourBytesAndAdvancesByLength) {
    LogCapture log;
    // integer "n" with value-length 2, followed by a keyword record; the 4 bytes read are
    // 00 07 44 00, after which reading goes on right after the 2 declared bytes
    const IppMessage m = IppCodec::decode(hex("0101000000000001" "01" "2100016e00020007" "4400016b000176" "03"));
    ASSERT_EQ(m.groups[0].attributes.size(), 2u);
    // 0x00074400 is the big-endian reading of 00 07 44 00: the two declared bytes plus the keyword
    // record's tag and first name-length byte. The cursor then moves only 2, so that keyword
    // record still parses whole.
    EXPECT_EQ(m.groups[0].attributes[0].values, std::vector<IppValue>{int32_t(0x00074400)});
    EXPECT_EQ(m.groups[0].attributes[1].name, "k");
    // The length mismatch is logged as a warning, not refused. LogCapture holds the log lines
    // written while it lives.
    EXPECT_TRUE(log.contains("[IppCodec] WARNING: integer value-length is 2, expected 4"));
    // the same at the very end of the body: the 4-byte read runs past it
    EXPECT_THROW(IppCodec::decode(hex("0101000000000001" "01" "2100016e00020007")), IppBoundsError);
}

TEST(IppCodecDecode, BooleanAndEnumLengthWarnings) {
    LogCapture log;
    const IppMessage m =
        IppCodec::decode(hex("0101000000000001" "01" "2200016200020100" "2300016500020000000703"));
    // The boolean record declares 2 bytes, 01 00, and still comes out true. Each length mismatch
    // gets its own warning, naming the kind and the width it expected.
    EXPECT_EQ(m.groups[0].attributes[0].values, std::vector<IppValue>{true});
    EXPECT_TRUE(log.contains("[IppCodec] WARNING: boolean value-length is 2, expected 1"));
    EXPECT_TRUE(log.contains("[IppCodec] WARNING: enum value-length is 2, expected 4"));
}

TEST(IppCodecRoundTrip, DateTimeWithOffset) {
    const IppMessage m = withAttributes({IppAttribute::of("t", IppTag::dateTime, kIstTime)});
    // The value is 0x0B = 11 bytes. 07E8 is the year 2024, then month 03 and day 05, then 0E 07 09
    // for 14:07:09. Next come 02 for tenths (250 ms cut to 2), 2B for '+', and 05 and 1E for the 5
    // h 30 min offset.
    EXPECT_EQ(bodyOf(m), hex("01" "31000174000B" "07E803050E0709022B051E" "03"));
    const IppMessage back = IppCodec::decode(IppCodec::encode(m));
    const QDateTime t = std::get<QDateTime>(back.groups[0].attributes[0].values[0]);
    // Decoding folds the offset into the time and returns UTC. 14:07:09.2 at +05:30 becomes
    // 08:37:09.200; the missing 50 ms were lost in the tenths field.
    EXPECT_EQ(t.timeSpec(), Qt::UTC);
    EXPECT_EQ(t, QDateTime(QDate(2024, 3, 5), QTime(8, 37, 9, 200), Qt::UTC));
}

TEST(IppCodecDecode, DateTimeNegativeOffsetAndOutOfRangeFields) {
    // 2024-12-31 23:00:00.0 -02:30 is 2025-01-01 01:30 UTC
    IppMessage m = IppCodec::decode(hex("0101000000000001" "01" "31000174000B" "07E80C1F17000000" "2D021E" "03"));
    // 2D is '-', so 2 h 30 min is added to reach UTC, which carries the time into the next day and
    // year.
    EXPECT_EQ(std::get<QDateTime>(m.groups[0].attributes[0].values[0]),
              QDateTime(QDate(2025, 1, 1), QTime(1, 30), Qt::UTC));
    // month 13, day 0, year 0: rolled over, never an invalid time
    m = IppCodec::decode(hex("0101000000000001" "01" "31000174000B" "0000" "0D00FFFFFF09" "2BFFFF" "03"));
    // The second input also has hour, minute and second FF (255) and an offset of FF hours and FF
    // minutes. Only validity is checked here, not which time results.
    EXPECT_TRUE(std::get<QDateTime>(m.groups[0].attributes[0].values[0]).isValid());
}

TEST(IppCodecEncode, MapValues) {
    // The units are left at their default, which the expected bytes show written as 03.
    IppResolution noUnit;
    noUnit.crossFeed = 300;
    noUnit.feedDirection = 600;
    const IppMessage m = withAttributes({
        IppAttribute::of("r", IppTag::resolution, noUnit),
        IppAttribute::of("g", IppTag::rangeOfInteger, IppRange{1, 999}),
        IppAttribute::of("n", IppTag::nameWithLanguage, IppLangString{"en-us", "Caf\xc3\xa9"}),
    });
    // The resolution is 9 bytes: 0x12C = 300, 0x258 = 600, then the units byte. The range is 8
    // bytes: 1 and 0x3E7 = 999. The language string is 14 bytes, each part with its own two-byte
    // length: 0005 "en-us", then 0005 "Café", where é takes two UTF-8 bytes (c3 a9). That gives
    // 2+5+2+5 = 14 (0x0E).
    EXPECT_EQ(bodyOf(m), hex("01"
                             "320001720009" "0000012C" "00000258" "03"
                             "330001670008" "00000001" "000003E7"
                             "3600016e000E" "0005656e2d7573" "0005436166c3a9"
                             "03"));
    const IppMessage back = IppCodec::decode(IppCodec::encode(m));
    EXPECT_EQ(back.groups[0].attributes[0].values[0], IppValue(noUnit));
    EXPECT_EQ(back.groups[0].attributes[1].values[0], IppValue(IppRange{1, 999}));
    EXPECT_EQ(back.groups[0].attributes[2].values[0], IppValue(IppLangString{"en-us", "Caf\xc3\xa9"}));
}

TEST(IppCodecEncode, EmptyAttributesAndGroups) {
    IppMessage m = header();
    m.groups.push_back({IppTag::operationAttributes, {IppAttribute::of("gone", IppTag::keyword, std::vector<IppValue>{})}});
    m.groups.push_back({IppTag::jobAttributes, {}});
    // The attribute with no values is left out entirely, but both group tags are still written.
    // The body is therefore 01, then 02, then the end tag 03.
    EXPECT_EQ(bodyOf(m), hex("010203"));
}

TEST(IppCodecRoundTrip, DocumentData) {
    IppMessage m = header(2, 7);
    // Header and end tag only: 9 bytes.
    EXPECT_EQ(IppCodec::encode(m), hex("020000020000000703"));
    // The document begins with 03 00, so its first byte looks like an end tag. Even so, all 15
    // bytes after the real end tag come back as data.
    const QByteArray doc("\x03\x00\xff\xd8 jpeg bytes", 15);
    m.data = doc;
    const QByteArray bytes = IppCodec::encode(m);
    EXPECT_EQ(bytes.size(), 9 + doc.size());
    EXPECT_EQ(bytes.mid(9), doc);
    const IppMessage back = IppCodec::decode(bytes);
    ASSERT_TRUE(back.data.has_value());
    EXPECT_EQ(*back.data, doc);
}

TEST(IppCodecDecode, TakingTheBufferOverGivesTheSameMessage) {
    IppMessage m = header(2, 7);
    m.groups.push_back({IppTag::operationAttributes, {IppAttribute::of("a", IppTag::keyword, "b")}});
    m.data = QByteArray(300'000, 'd');
    const QByteArray bytes = IppCodec::encode(m);
    const IppMessage viewed = IppCodec::decode(QByteArrayView(bytes));
    // QByteArray(pointer, size) copies the bytes, so this decode reads its own buffer rather than
    // the one the view points into.
    const IppMessage taken = IppCodec::decode(QByteArray(bytes.constData(), bytes.size()));
    EXPECT_EQ(viewed.groups, taken.groups);
    EXPECT_EQ(viewed.data, m.data);
    EXPECT_EQ(taken.data, m.data);
    // no data, and failures, are the same either way
    EXPECT_FALSE(IppCodec::decode(hex("0200000B0000002A0103")).data.has_value());
    EXPECT_THROW(IppCodec::decode(hex("0200000B0000002A")), IppBoundsError);
    EXPECT_THROW(IppCodec::decode(hex("02000001000000")), IppFormatError);
}

TEST(IppCodecRoundTrip, NestedCollectionIsFlattenedOnInput) {
    const IppCollection size{IppAttribute::of("x-dimension", IppTag::integer, int32_t(10160)),
                             IppAttribute::of("y-dimension", IppTag::integer, int32_t(15240))};
    const IppCollection col{IppAttribute::of("media-size", IppTag::begCollection, size),
                            IppAttribute::of("media-size-name", IppTag::keyword, "na_index-4x6_4x6in")};
    const IppMessage m =
        withAttributes({IppAttribute::of("media-col-default", IppTag::begCollection, col)}, IppTag::printerAttributes);
    // Tag 34 begins a collection with an empty value. Each 4A record carries a member name as its
    // value, under name-length 0, and the member value follows as a nameless record; 37 ends the
    // collection. 0x11 = 17 is the length of "media-col-default", 0x27B0 = 10160 and 0x3B88 =
    // 15240.
    const QByteArray expected = hex("04"
                                    "340011") +
                                QByteArray("media-col-default") +
                                hex("0000"
                                    "4A0000000A") + QByteArray("media-size") +
                                hex("3400000000"
                                    "4A0000000B") + QByteArray("x-dimension") +
                                hex("2100000004000027B0"
                                    "4A0000000B") + QByteArray("y-dimension") +
                                hex("210000000400003B88"
                                    "3700000000"
                                    "4A0000000F") + QByteArray("media-size-name") +
                                hex("4400000012") + QByteArray("na_index-4x6_4x6in") +
                                hex("3700000000"
                                    "03");
    // Comparing hex text makes a mismatch print readable digits.
    EXPECT_EQ(bodyOf(m).toHex(), expected.toHex());

    const IppMessage back = IppCodec::decode(IppCodec::encode(m));
    ASSERT_EQ(back.groups[0].attributes.size(), 1u);
    const IppAttribute &a = back.groups[0].attributes[0];
    EXPECT_EQ(a.name, "media-col-default");
    EXPECT_EQ(a.tag, IppTag::begCollection);
    // On input the tree is not rebuilt. Everything becomes one begCollection attribute whose
    // values run in wire order: an empty string for each collection begin and end, each member
    // name, and each member value. That makes 11 values for these two levels.
    EXPECT_EQ(a.values, (std::vector<IppValue>{"", "media-size", "", "x-dimension", int32_t(10160), "y-dimension",
                                               int32_t(15240), "", "media-size-name", "na_index-4x6_4x6in", ""}));
}

// Two collection levels encode, as the test above shows. Here c holds mid, which holds deep, a
// third level, and encode throws std::logic_error instead of writing it.
TEST(IppCodecEncode, ThirdCollectionLevelIsRefused) {
    const IppCollection inner{IppAttribute::of("z", IppTag::integer, int32_t(1))};
    const IppCollection mid{IppAttribute::of("deep", IppTag::begCollection, inner)};
    const IppCollection top{IppAttribute::of("mid", IppTag::begCollection, mid)};
    EXPECT_THROW(IppCodec::encode(withAttributes({IppAttribute::of("c", IppTag::begCollection, top)})),
                 std::logic_error);
}

TEST(IppCodecEncode, ValueOfWrongKindThrows) {
    struct Case {
        const char *label;
        int tag;
        IppValue value;
    };
    // Each case pairs a tag with a value of a kind that tag cannot hold. encode throws
    // std::logic_error for all of them, including an invalid QDateTime and a 70,000-byte value,
    // which is more than a two-byte length field can give.
    const Case cases[] = {
        {"integer holding text", IppTag::integer, "5"},
        {"enum holding bool", IppTag::enumeration, true},
        {"boolean holding integer", IppTag::boolean, int32_t(1)},
        {"resolution holding range", IppTag::resolution, IppRange{1, 2}},
        {"range holding resolution", IppTag::rangeOfInteger, IppResolution{}},
        {"name with language holding text", IppTag::nameWithLanguage, "x"},
        {"date-time holding text", IppTag::dateTime, "2024"},
        {"invalid date-time", IppTag::dateTime, QDateTime()},
        {"collection holding text", IppTag::begCollection, "x"},
        {"text holding collection", IppTag::text, IppCollection{}},
        {"name longer than 65535", IppTag::keyword, std::string(70000, 'a')},
    };
    for (const Case &c : cases)
        EXPECT_THROW(IppCodec::encode(withAttributes({IppAttribute::of("a", c.tag, c.value)})), std::logic_error)
            << c.label;
}

TEST(IppCodecEncode, TextFormsAndAbsentValues) {
    const IppMessage m = withAttributes({IppAttribute::of("i", IppTag::text, int32_t(-12)),
                                         IppAttribute::of("b", IppTag::keyword, true),
                                         IppAttribute::of("e", IppTag::keyword, std::monostate{})});
    // Under text-like tags (41 text, 44 keyword), other kinds are written as text: -12 becomes the
    // three bytes "-12" and true becomes "true". std::monostate becomes a value of length 0000.
    EXPECT_EQ(bodyOf(m), hex("01" "410001690003") + "-12" + hex("440001620004") + "true" + hex("44000165000003"));
}

TEST(IppCodecDecode, StrictUtf8InNamesAndValues) {
    struct Case {
        const char *label;
        const char *bytes; // hex of the text
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "6162", true},
        {"two-byte", "c3a9", true},
        {"three-byte", "e2809320", true},
        {"four-byte", "f09f93b7", true},
        {"max code point", "f48fbfbf", true},
        {"lone continuation", "80", false},
        {"overlong slash", "c0af", false},
        {"overlong three-byte", "e080af", false},
        {"surrogate", "eda080", false},
        {"above U+10FFFF", "f4908080", false},
        {"truncated sequence", "e282", false},
        {"byte FF", "ff", false},
    };
    for (const Case &c : cases) {
        const QByteArray text = hex(c.bytes);
        // The length is the text's size as four hex digits. For example, a 4-byte text becomes
        // "4", then "0004", then the bytes 00 04.
        const QByteArray len = hex(QByteArray::number(text.size(), 16).rightJustified(4, '0'));
        // asValue puts the text in the value of a text attribute named "n". asName puts it in the
        // name, followed by the one-byte value "x". Both fields are thus checked with the same
        // bytes.
        const QByteArray asValue = hex("010100000000000101" "4100016e") + len + text + hex("03");
        const QByteArray asName = hex("010100000000000101" "41") + len + text + hex("000178" "03");
        if (c.valid) {
            EXPECT_NO_THROW(IppCodec::decode(asValue)) << c.label;
            EXPECT_NO_THROW(IppCodec::decode(asName)) << c.label;
        } else {
            EXPECT_THROW(IppCodec::decode(asValue), IppFormatError) << c.label;
            EXPECT_THROW(IppCodec::decode(asName), IppFormatError) << c.label;
        }
    }
}

TEST(IppCodecDecode, EveryTruncationIsRefusedUnlessItEndsOnARecord) {
    const std::vector<IppAttribute> attributes{
        IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"),
        IppAttribute::of("t", IppTag::dateTime, kIstTime),
        IppAttribute::of("r", IppTag::resolution, IppResolution{300, 300, 3}),
        IppAttribute::of("g", IppTag::rangeOfInteger, IppRange{1, 9}),
        IppAttribute::of("n", IppTag::nameWithLanguage, IppLangString{"en", "x"}),
        IppAttribute::of("c", IppTag::integer, int32_t(3))};
    IppMessage m = withAttributes(attributes);
    m.data = QByteArray("DOC");
    const QByteArray full = IppCodec::encode(m);
    // Where each record ends (the encoding of the first k attributes without its end tag),
    // and one byte on: a tag with nothing after it ends the message there too.
    std::map<qsizetype, std::size_t> recordEnds;
    for (std::size_t k = 0; k <= attributes.size(); ++k) {
        // Encoding the first k attributes and dropping the last byte, the end tag, gives where the
        // k-th record ends. For k = 0 the group tag is still written, so that end is 9: header
        // plus group tag.
        const qsizetype end =
            IppCodec::encode(withAttributes({attributes.begin(), attributes.begin() + qsizetype(k)})).size() - 1;
        recordEnds[end] = k;
        recordEnds[end + 1] = k;
    }
    // The data is 3 bytes, so the end tag is the fourth byte from the end.
    const qsizetype endTag = full.size() - 4;

    // The loop stops one short of full, which is checked after it.
    for (qsizetype n = 0; n < full.size(); ++n) {
        const QByteArray cut = full.left(n);
        // Below 8 bytes the header check fails. 8 itself is not a record end (the first is 9), so
        // it falls to the IppBoundsError branch.
        if (n < 8) {
            EXPECT_THROW(IppCodec::decode(cut), IppFormatError) << n;
        } else if (n > endTag) {
            // past the end tag: every attribute, and the document as far as it came
            const IppMessage partial = IppCodec::decode(cut);
            EXPECT_EQ(partial.groups[0].attributes.size(), attributes.size()) << n;
            // n = endTag + 1 keeps the end tag and no data. value_or lets both an absent and an
            // empty data match the empty left(0).
            EXPECT_EQ(partial.data.value_or(QByteArray()), QByteArray("DOC").left(n - endTag - 1)) << n;
        } else if (auto end = recordEnds.find(n); end != recordEnds.end()) {
            // a message that stops after a whole record holds the records so far, no data
            const IppMessage partial = IppCodec::decode(cut);
            // n == endTag is the last record end. A message cut just before its end tag therefore
            // decodes with every attribute and no data.
            EXPECT_EQ(partial.groups.empty() ? 0u : partial.groups[0].attributes.size(), end->second) << n;
            EXPECT_FALSE(partial.data) << n;
        } else {
            // inside a record: a length or value runs past the end
            EXPECT_THROW(IppCodec::decode(cut), IppBoundsError) << n;
        }
    }
    EXPECT_EQ(IppCodec::decode(full).data, QByteArray("DOC"));
}

TEST(IppCodecDecode, UnknownTagsAndLooseGroups) {
    // unknown value tag 0x7F read as text, a delimiter in 0x80..0xFF opens a group,
    // and a message without an end tag has no data
    const IppMessage m = IppCodec::decode(hex("0101000000000001" "05" "7F0001610001" "62" "F0" "44000178000179"));
    ASSERT_EQ(m.groups.size(), 2u);
    EXPECT_EQ(m.groups[0].tag, 0x05);
    EXPECT_EQ(m.groups[0].attributes[0].tag, 0x7F);
    // The 7F record reads as name "a" and value "b". F0 then opens a second group holding x = "y",
    // and the body stops after that record without error.
    EXPECT_EQ(m.groups[0].attributes[0].values, std::vector<IppValue>{"b"});
    EXPECT_EQ(m.groups[1].tag, 0xF0);
    EXPECT_EQ(m.groups[1].attributes[0].values, std::vector<IppValue>{"y"});
    EXPECT_FALSE(m.data.has_value());
}

TEST(IppCodecDecode, CountLimits) {
    // one past each limit is refused; the limit itself decodes
    auto groups = [](std::size_t n) { return hex("0200000B00000001") + QByteArray(qsizetype(n), '\x01') + hex("03"); };
    // A new 01 group tag goes before every perGroup-th record. 2,001 records at 50 per group
    // spread over 41 groups, well under the group limit, and are still refused, so the attribute
    // limit counts the whole message.
    auto attributes = [](std::size_t n, std::size_t perGroup) {
        QByteArray b = hex("0200000B00000001");
        for (std::size_t i = 0; i < n; ++i) {
            if (i % perGroup == 0)
                b += hex("01");
            b += hex("44000161000162"); // "a" = "b"
        }
        return b + hex("03");
    };
    auto values = [](std::size_t n) {
        // One keyword attribute "a" with an empty first value, then n - 1 nameless empty values,
        // so n values in all.
        QByteArray b = hex("0200000B00000001" "01" "440001610000");
        for (std::size_t i = 1; i < n; ++i)
            b += hex("4400000000"); // an empty additional value
        return b + hex("03");
    };
    struct Case {
        const char *label;
        QByteArray body;
        bool decodes;
    };
    const Case cases[] = {
        {"64 groups", groups(kIppMaxGroups), true},
        {"65 groups", groups(kIppMaxGroups + 1), false},
        {"a mebibyte of empty groups", groups(1 << 20), false},
        {"2,000 attributes in one group", attributes(kIppMaxAttributes, kIppMaxAttributes), true},
        {"2,001 attributes in one group", attributes(kIppMaxAttributes + 1, kIppMaxAttributes + 1), false},
        {"2,001 attributes over 41 groups", attributes(kIppMaxAttributes + 1, 50), false},
        {"20,000 values", values(kIppMaxValues), true},
        {"20,001 values", values(kIppMaxValues + 1), false},
    };
    for (const Case &c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(IppCodec::decode(c.body)) << c.label;
        } else {
            try {
                IppCodec::decode(c.body);
                ADD_FAILURE() << c.label << " decoded";
            } catch (const IppFormatError &e) {
                // Every refusal, the mebibyte of groups included, is an IppFormatError whose text
                // starts the same way.
                EXPECT_TRUE(std::string(e.what()).starts_with("IPP message has more than")) << c.label << ": " << e.what();
            }
        }
    }
}

TEST(IppCodecDecode, ValueLengthWarningsAreCappedPerMessage) {
    LogCapture log;
    QByteArray body = hex("0101000000000001" "01");
    for (int i = 0; i < 80; ++i)
        body += hex("2100016e00020007"); // integer with value-length 2: reads 4 bytes, moves 2
    body += hex("0300"); // the last 4-byte read takes the end tag and one byte of data
    IppCodec::decode(body);
    int warnings = 0;
    for (const QString &line : log.lines())
        warnings += line.startsWith("[IppCodec] WARNING: integer value-length is 2");
    // Only the first kIppMaxLoggedWarnings of the 80 mismatches are logged one by one. The rest
    // are counted into a single summary line.
    EXPECT_EQ(warnings, kIppMaxLoggedWarnings);
    EXPECT_TRUE(log.contains(QStringLiteral("[IppCodec] WARNING: %1 more value-length warnings in this message")
                                 .arg(80 - kIppMaxLoggedWarnings)));
}
