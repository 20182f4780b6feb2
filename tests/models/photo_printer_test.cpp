/*
 * Tests reading Photo from the maps a capture device sends and writing it back, plus the printer
 * name helpers and Printer equality. Photo::fromMap is tried one key at a time against a base map,
 * checking both the lenient conversions it makes and which error class each bad value raises. A
 * ManualClock supplies the time taken when the timestamp is missing, and toMap is checked for key
 * order, for leaving out unset optional fields and for round trips.
 */
#include "models/photo.h"
#include "models/printer.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

namespace {

ordered_json parse(const char *text) { return ordered_json::parse(text); }

// The smallest map a capture device sends; tests patch single keys into it.
ordered_json baseMap() {
    // The timestamp is in microseconds, as the missing-timestamp test shows by multiplying the
    // clock's milliseconds by 1000.
    return parse(R"({"id":"p1","file_id":"f1","address":"/photos/p1.jpg","strip":false,"copies":1,)"
                 R"("width":1200,"height":1800,"eventcode":"gala","timestamp":1700000000000000})");
}

// Returns the base map with one key replaced, or erased when the value is discarded, so a missing
// key can sit in the same case tables as a value.
ordered_json with(const char *key, ordered_json value) {
    ordered_json map = baseMap();
    if (value.is_discarded())
        map.erase(key);
    else
        map[key] = std::move(value);
    return map;
}
// The discarded value type serves only as the marker that with() erases the key.
const ordered_json kDrop = ordered_json::value_t::discarded;

TEST(Photo, FieldConversions) {
    // Each case patches one key into the base map and runs its own check on the parsed Photo.
    struct Case {
        const char *key;
        ordered_json value;
        std::function<void(const Photo &)> check;
    };
    // strip takes a JSON bool or the strings "1" and "0", and other strings such as "true" read as
    // false; copies and width read numeric strings with spaces trimmed; an empty or null
    // image_type becomes "photo"; source takes an index or a name and defaults when missing or
    // null; phones that is not a list gives an empty list, and numbers in lists become strings;
    // collection_ids that is not a list leaves it unset.
    const Case cases[] = {
        {"strip", "1", [](const Photo &p) { EXPECT_TRUE(p.strip); }},
        {"strip", "0", [](const Photo &p) { EXPECT_FALSE(p.strip); }},
        {"strip", "true", [](const Photo &p) { EXPECT_FALSE(p.strip); }},
        {"strip", true, [](const Photo &p) { EXPECT_TRUE(p.strip); }},
        {"copies", "3", [](const Photo &p) { EXPECT_EQ(p.copies, 3); }},
        {"copies", " 4 ", [](const Photo &p) { EXPECT_EQ(p.copies, 4); }},
        {"width", "640", [](const Photo &p) { EXPECT_EQ(p.width, 640); }},
        {"image_type", "", [](const Photo &p) { EXPECT_EQ(p.imageType, QStringLiteral("photo")); }},
        {"image_type", nullptr, [](const Photo &p) { EXPECT_EQ(p.imageType, QStringLiteral("photo")); }},
        {"image_type", "layout", [](const Photo &p) { EXPECT_EQ(p.imageType, QStringLiteral("layout")); }},
        {"source", 1, [](const Photo &p) { EXPECT_EQ(p.source, PhotoSource::cloud); }},
        {"source", "external", [](const Photo &p) { EXPECT_EQ(p.source, PhotoSource::external); }},
        {"source", "tandemsync", [](const Photo &p) { EXPECT_EQ(p.source, PhotoSource::tandemsync); }},
        {"source", kDrop, [](const Photo &p) { EXPECT_EQ(p.source, PhotoSource::tandemsync); }},
        {"source", nullptr, [](const Photo &p) { EXPECT_EQ(p.source, PhotoSource::tandemsync); }},
        {"phones", "0612345678", [](const Photo &p) { EXPECT_TRUE(p.phones.isEmpty()); }},
        {"phones", parse(R"([123,"+31 6"])"),
         [](const Photo &p) { EXPECT_EQ(p.phones, (QStringList{"123", "+31 6"})); }},
        {"emails", parse(R"(["a@b.c"])"), [](const Photo &p) { EXPECT_TRUE(p.hasContact()); }},
        {"collection_ids", parse("[7,\"c8\"]"),
         [](const Photo &p) { EXPECT_EQ(p.collectionIds, (QStringList{"7", "c8"})); }},
        {"collection_ids", "c1", [](const Photo &p) { EXPECT_FALSE(p.collectionIds); }},
        {"path", nullptr, [](const Photo &p) { EXPECT_FALSE(p.file()); }},
        {"path", "/tmp/p1.jpg",
         [](const Photo &p) { ASSERT_TRUE(p.file()); EXPECT_EQ(p.file()->fileName(), QStringLiteral("p1.jpg")); }},
        {"last_print_size", "4x6", [](const Photo &p) { EXPECT_EQ(p.lastPrintSize, QStringLiteral("4x6")); }},
        {"last_print_copies", 2, [](const Photo &p) { EXPECT_EQ(p.lastPrintCopies, 2); }},
    };
    for (const Case &c : cases) {
        // A dropped key is labelled "<missing>" instead of being dumped.
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value.is_discarded() ? "<missing>" : c.value.dump()));
        c.check(Photo::fromMap(with(c.key, c.value)));
    }
}

// Text that is not a decimal integer, including "0x10", is a format error; a source index such as
// 3 or -1 is a range error and an unknown source name an argument error; wrong JSON types,
// including 4.0 for copies and a missing or null required key, are type errors.
TEST(Photo, BadValuesRaiseTheirKindOfError) {
    struct Case { const char *key; ordered_json value; const char *kind; };
    const Case cases[] = {
        {"copies", "three", "format"},
        {"copies", "0x10", "format"},
        {"copies", 4.0, "type"},
        {"height", nullptr, "type"},
        {"strip", kDrop, "type"},
        {"strip", 1, "type"},
        {"id", kDrop, "type"},
        {"id", 5, "type"},
        {"file_id", nullptr, "type"},
        {"eventcode", kDrop, "type"},
        {"image_type", 3, "type"},
        {"timestamp", "1700000000", "type"},
        {"timestamp", 1.5, "type"},
        {"path", 5, "type"},
        {"source", 3, "range"},
        {"source", -1, "range"},
        {"source", "usb", "argument"},
        {"source", 1.0, "type"},
        {"last_print_timestamp", "yesterday", "type"},
        {"last_print_mode", 1, "type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value.is_discarded() ? "<missing>" : c.value.dump()));
        const std::string kind = c.kind;
        try {
            Photo::fromMap(with(c.key, c.value));
            ADD_FAILURE() << "no error";
        } catch (const ModelFormatError &) {
            EXPECT_EQ(kind, "format");
        } catch (const ModelRangeError &) {
            EXPECT_EQ(kind, "range");
        } catch (const ModelArgumentError &) {
            EXPECT_EQ(kind, "argument");
        } catch (const ModelTypeError &) {
            EXPECT_EQ(kind, "type");
        }
    }
}

// The clock reads 1,750,000,000,123 ms, so a missing or null timestamp becomes
// 1,750,000,000,123,000 microseconds, while a timestamp that is present is kept.
TEST(Photo, MissingTimestampIsTheTimeOfReading) {
    ManualClock clock(QDateTime::fromMSecsSinceEpoch(1'750'000'000'123, Qt::UTC));
    EXPECT_EQ(Photo::fromMap(with("timestamp", kDrop)).timestamp, 1'750'000'000'123'000);
    EXPECT_EQ(Photo::fromMap(with("timestamp", nullptr)).timestamp, 1'750'000'000'123'000);
    EXPECT_EQ(Photo::fromMap(baseMap()).timestamp, 1'700'000'000'000'000);
}

// Writing adds image_type, source and a null path to the base keys and leaves out optional fields
// that are unset.
TEST(Photo, ToMapWritesOnlyWhatIsSetAndRoundTrips) {
    const Photo photo = Photo::fromMap(baseMap());
    EXPECT_EQ(photo.toMap().dump(),
              R"({"id":"p1","file_id":"f1","address":"/photos/p1.jpg","strip":false,"copies":1,"width":1200,)"
              R"("height":1800,"eventcode":"gala","timestamp":1700000000000000,"image_type":"photo",)"
              R"("source":"tandemsync","path":null})");
    const Photo back = Photo::fromMap(photo.toMap());
    EXPECT_EQ(back.toMap(), photo.toMap());

    // Every optional field is set so that the order in which toMap writes them is pinned, whatever
    // order they are assigned in.
    Photo full = photo;
    full.path = QStringLiteral("/d/p1.jpg");
    full.source = PhotoSource::cloud;
    full.collectionIds = QStringList{};
    full.emails = {QStringLiteral("a@b.c")};
    full.lastReprintTimestamp = 5;
    full.lastReprintCopies = 2;
    full.lastPrintTimestamp = 6;
    full.lastPrintCopies = 1;
    full.lastPrintSize = QStringLiteral("4x6");
    full.lastPrintMode = QStringLiteral("strip");
    const ordered_json map = full.toMap();
    std::vector<std::string> keys;
    for (const auto &item : map.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "file_id", "address", "strip", "copies", "width", "height",
                                              "eventcode", "timestamp", "image_type", "source", "path",
                                              "collection_ids", "emails", "last_reprint_timestamp",
                                              "last_reprint_copies", "last_print_timestamp", "last_print_copies",
                                              "last_print_size", "last_print_mode"}));
    EXPECT_EQ(map["collection_ids"], ordered_json::array()); // an empty list is still present
    EXPECT_EQ(Photo::fromMap(map).toMap(), map);
}

// Equality compares only id, so differing fileId and copies still compare equal.
TEST(Photo, EqualById) {
    Photo a = Photo::fromMap(baseMap());
    Photo b = a;
    b.fileId = QStringLiteral("other");
    b.copies = 9;
    EXPECT_EQ(a, b);
    b.id = QStringLiteral("p2");
    EXPECT_NE(a, b);
    // The labels are the texts shown for each source.
    EXPECT_EQ(photoSourceLabel(PhotoSource::tandemsync), QStringLiteral("Device"));
    EXPECT_EQ(photoSourceLabel(PhotoSource::external), QStringLiteral("External"));
}

// Normalizing trims spaces, then strips a trailing "(Copy N)" with capital C, then a trailing "
// #N": "#2 (Copy 1)" loses both, but "(Copy 1) #2" loses only "#2" because the copy suffix is not
// rechecked. Lowercase "copy" stays, a lone "#" stays, and "#3" alone becomes empty.
TEST(PrinterNames, Normalize) {
    const std::pair<const char *, const char *> cases[] = {
        {"DNP DS-RX1 (Copy 1)", "DNP DS-RX1"},
        {"DNP QW410 #2", "DNP QW410"},
        {"DNP QW410 #2 (Copy 1)", "DNP QW410"},
        {"DNP QW410 (Copy 1) #2", "DNP QW410 (Copy 1)"},
        {"DNP QW410 (copy 1)", "DNP QW410 (copy 1)"},
        {"  Canon SELPHY  ", "Canon SELPHY"},
        {"HP(Copy 12)  ", "HP"},
        {"Printer #", "Printer #"},
        {"#3", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(normalizePrinterName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Names match after normalizing and ignoring case, but a lowercase "(copy 1)" is not stripped, so
// that pair differs.
TEST(PrinterNames, IsSamePrinter) {
    EXPECT_TRUE(isSamePrinter(QStringLiteral("dnp ds-rx1"), QStringLiteral("DNP DS-RX1 (Copy 2)")));
    EXPECT_TRUE(isSamePrinter(QStringLiteral("DNP QW410 #2"), QStringLiteral("dnp qw410")));
    EXPECT_FALSE(isSamePrinter(QStringLiteral("DNP QW410"), QStringLiteral("DNP QW410 (copy 1)")));
    EXPECT_FALSE(isSamePrinter(QStringLiteral("DNP DS620"), QStringLiteral("DNP DS820")));
}

// Equality and qHash use only the name, so two records differing in driver and status make one
// QSet entry; isConnected is true for connected and printing, false for error and disconnected.
TEST(Printer, EqualAndHashedByName) {
    const Printer a{.name = QStringLiteral("DNP"), .status = PrinterStatus::connected};
    const Printer b{.name = QStringLiteral("DNP"), .driverName = QStringLiteral("x"), .status = PrinterStatus::error};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<Printer>({a, b}).size(), 1);
    EXPECT_TRUE(a.isConnected());
    EXPECT_FALSE(b.isConnected());
    EXPECT_TRUE((Printer{.status = PrinterStatus::printing}).isConnected());
    EXPECT_FALSE((Printer{.status = PrinterStatus::disconnected}).isConnected());
}

} // namespace
