// The printing channel client against a scripted channel, and the per-printer stores and
// ".pcfg" exchange on a real SQLite database.
#include "fake_printing_channel.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "utils.h"

#include "platform/database.h"
#include "platform/settings_blob.h"
#include "print_test_util.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;
using print_test::run;
using nlohmann::ordered_json;

namespace {

// A settings blob whose header checks out (nothing after it), as a stored byte list.
ordered_json goodBlob() {
    QByteArray blob(settings_blob::kHeaderSize, '\0');
    blob.replace(0, 4, QByteArray(settings_blob::kMagic, 4));
    qToLittleEndian<quint16>(settings_blob::kVersion, blob.data() + 4);
    qToLittleEndian<quint16>(settings_blob::kHeaderSize, blob.data() + 6);
    qToLittleEndian<quint32>(quint32(blob.size()), blob.data() + settings_blob::kLengthOffset);
    ordered_json list = ordered_json::array();
    for (const char c : blob)
        list.push_back(int(quint8(c)));
    return list;
}

class PrintersWindowsTest : public TempHomeTest {
protected:
    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    FakePrintingChannel channel;
    PrintersWindows printers{db, &channel.registry};

    Printer printer(const QString &name) {
        Printer p;
        p.name = name;
        p.status = PrinterStatus::connected;
        return p;
    }
};

TEST_F(PrintersWindowsTest, ListMapsStatusesAndKeepsHostOrder) {
    channel.setPrinters({{QStringLiteral("B"), 1}, {QStringLiteral("A"), 2}, {QStringLiteral("C"), 3},
                         {QStringLiteral("D"), 0}, {QStringLiteral("E"), 7}});
    const auto list = run(printers.list());
    ASSERT_EQ(list.size(), 5u);
    const PrinterStatus expected[] = {PrinterStatus::connected, PrinterStatus::printing, PrinterStatus::error,
                                      PrinterStatus::disconnected, PrinterStatus::disconnected};
    const char *names[] = {"B", "A", "C", "D", "E"};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, QString::fromLatin1(names[i]));
        EXPECT_EQ(list[i].status, expected[i]) << names[i];
        EXPECT_EQ(list[i].driverName.value_or(QString()), QStringLiteral("Fake Driver"));
    }

    channel.rawList = QVariant(); // no value at all
    EXPECT_TRUE(run(printers.list()).empty());
}

TEST_F(PrintersWindowsTest, MalformedListRepliesFailTheWholeCall) {
    const QVariant cases[] = {
        QVariantList{QVariantMap{{"name", "ok"}, {"isDefault", false}}, QVariantMap{{"name", 5}, {"isDefault", false}}},
        QVariantList{QVariantMap{{"name", "no default flag"}}},
        QVariantList{QVariantMap{{"name", "x"}, {"isDefault", false}, {"driverName", 3}}},
        QVariant(QStringLiteral("not a list")),
    };
    for (const QVariant &reply : cases) {
        channel.rawList = reply;
        EXPECT_ANY_THROW(run(printers.list()));
    }
    channel.rawList.reset();
    channel.failList = true;
    try {
        run(printers.list());
        FAIL() << "an error reply must throw";
    } catch (const PrintingChannelError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("LIST_ERROR"));
    }
}

TEST_F(PrintersWindowsTest, MissingHandlerIsAnError) {
    channel.registry.removeHandler(kPrintingChannelName);
    EXPECT_THROW(run(printers.list()), PrintingChannelError);
}

TEST_F(PrintersWindowsTest, SizesCarryTheirCodeAsTextAndDpiFollowsTheReply) {
    channel.sizes[QStringLiteral("P")] = {{QStringLiteral("4x6"), 9, 101.6, 152.4}, {QStringLiteral("5x7"), 40001, 127.0, 177.8}};
    const auto sizes = run(printers.supportedSizes(QStringLiteral("P")));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].code(), QStringLiteral("9"));
    EXPECT_EQ(sizes[1].code(), QStringLiteral("40001"));
    EXPECT_DOUBLE_EQ(sizes[1].widthMm(), 127.0);

    channel.dpi[QStringLiteral("P")] = QVariantList{300, 600};
    EXPECT_EQ(run(printers.getDpi(QStringLiteral("P"))), std::make_pair(300, 600));
    channel.dpi[QStringLiteral("P")] = QVariantList{0, 0};
    EXPECT_EQ(run(printers.getDpi(QStringLiteral("P"))), std::make_pair(0, 0));
    channel.dpi[QStringLiteral("P")] = QVariantList{300};
    EXPECT_ANY_THROW(run(printers.getDpi(QStringLiteral("P"))));
    channel.dpi[QStringLiteral("P")] = QVariant();
    try {
        run(printers.getDpi(QStringLiteral("P")));
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("unable to read DPI from printer"));
    }
}

TEST_F(PrintersWindowsTest, PrintArgumentsFollowTheStoredRecordOrTheDriverDefault) {
    const Printer p = printer(QStringLiteral("DS620"));
    const PrintSize numbered(QStringLiteral("4x6"), QStringLiteral("9"), 101.6, 152.4);
    const PrintSize named(QStringLiteral("Custom"), QStringLiteral("custom"), 50, 50);

    // No record and no driver default: neither "configuration" nor (for a named code) "size".
    run(printers.print(2, QStringLiteral("/tmp/a.png"), PrintMode::normal, std::nullopt, named, p));
    // No record: the driver default is fetched and sent.
    channel.defaultConfig[p.name] = QByteArray("\x01\x02\x03", 3);
    run(printers.print(1, QStringLiteral("/tmp/b.png"), PrintMode::strip, PrintOrientation::landscape, numbered, p));
    // A stored record wins; the driver is not asked.
    db.store(printerOptionsStore).put(recordKey(p, numbered, PrintMode::normal),
                                      ordered_json{{"scale", 3}, {"configuration", {7, 8, 255}}});
    run(printers.print(1, QStringLiteral("/tmp/c.png"), PrintMode::normal, PrintOrientation::portrait, numbered, p));

    const auto prints = channel.callsOf(QStringLiteral("print"));
    ASSERT_EQ(prints.size(), 3);
    EXPECT_EQ(channel.callsOf(QStringLiteral("getDefaultConfig")).size(), 2);

    const QVariantMap &first = prints[0].args;
    EXPECT_EQ(first.value("printerName").toString(), QStringLiteral("DS620"));
    EXPECT_EQ(first.value("copies").toInt(), 2);
    EXPECT_TRUE(first.contains("orientation"));
    EXPECT_TRUE(first.value("orientation").isNull());
    EXPECT_FALSE(first.contains("size"));
    EXPECT_FALSE(first.contains("configuration"));

    const QVariantMap &second = prints[1].args;
    EXPECT_EQ(second.value("orientation").toInt(), 1);
    EXPECT_EQ(second.value("size").toInt(), 9);
    EXPECT_EQ(second.value("configuration").toByteArray(), QByteArray("\x01\x02\x03", 3));

    const QVariantMap &third = prints[2].args;
    EXPECT_EQ(third.value("orientation").toInt(), 0);
    EXPECT_EQ(third.value("configuration").toByteArray(), QByteArray("\x07\x08\xff", 3));
    for (const char *key : {"marginTop", "marginBottom", "marginLeft", "marginRight"})
        EXPECT_FALSE(third.contains(key)) << key;
}

TEST_F(PrintersWindowsTest, MarginsAreRoundedHalfAwayFromZeroAndOnlyWhenSet) {
    const struct {
        std::optional<double> top, bottom, left, right;
        QVariantMap expected;
    } cases[] = {
        {2.5, {}, {}, {}, {{"marginTop", 3}}},
        {-2.5, 0.4, {}, -0.5, {{"marginTop", -3}, {"marginBottom", 0}, {"marginRight", -1}}},
        {{}, {}, 1.49, {}, {{"marginLeft", 1}}},
    };
    const PrintSize size(QStringLiteral("4x6"), QStringLiteral("9"), 101.6, 152.4);
    for (const auto &c : cases) {
        MarginConfig margins;
        margins.topMm = c.top;
        margins.bottomMm = c.bottom;
        margins.leftMm = c.left;
        margins.rightMm = c.right;
        const QVariantMap args =
            printers.printArguments(1, QStringLiteral("x"), std::nullopt, size, printer("P"), {}, margins);
        for (const char *key : {"marginTop", "marginBottom", "marginLeft", "marginRight"}) {
            EXPECT_EQ(args.contains(key), c.expected.contains(key)) << key;
            if (c.expected.contains(key)) {
                EXPECT_EQ(args.value(key).toLongLong(), c.expected.value(key).toLongLong()) << key;
            }
        }
    }
}

TEST_F(PrintersWindowsTest, PrintFailuresReachTheCaller) {
    const Printer p = printer(QStringLiteral("P"));
    const PrintSize size(QStringLiteral("4x6"), QStringLiteral("9"), 101.6, 152.4);
    channel.printErrorCode = 10;
    try {
        run(printers.print(1, QStringLiteral("x"), PrintMode::normal, std::nullopt, size, p));
        FAIL();
    } catch (const PrintingChannelError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("PRINT_ERROR"));
        EXPECT_EQ(e.details().toInt(), 10);
    }
    // A stored settings blob that is not a byte list fails before the channel is called.
    channel.calls.clear();
    db.store(printerOptionsStore).put(recordKey(p, size, PrintMode::normal), ordered_json{{"configuration", {1, 300}}});
    EXPECT_THROW(run(printers.print(1, QStringLiteral("x"), PrintMode::normal, std::nullopt, size, p)), AppError);
    EXPECT_TRUE(channel.callsOf(QStringLiteral("print")).isEmpty());
}

TEST_F(PrintersWindowsTest, ExportTakesOnlyThisPrintersRecordsAndTrueFlags) {
    Store options = db.store(printerOptionsStore);
    options.put("DNP/1/normal", ordered_json{{"scale", 2}, {"configuration", {1, 2}}});
    options.put("DNP/2/strip", ordered_json{{"page-top", "3"}});
    options.put("DNP DS620/1/normal", ordered_json{{"scale", 9}});
    db.store(printerDisabledSizesStore).put("DNP", ordered_json{"2/normal"});
    db.store(printerRotateLandscapeStore).put("DNP", true);
    db.store(printerRotatePortraitStore).put("DNP", false);
    db.store(printerOptionsModifiedStore).put("DNP", true);

    Printer dnp = printer(QStringLiteral("DNP"));
    dnp.driverName = QStringLiteral("DNP DS-RX1");
    const ordered_json map = run(printers.exportConfig(dnp));
    const ordered_json expected = ordered_json::parse(R"({
        "printer": "DNP", "driverName": "DNP DS-RX1", "platform": "linux",
        "rotateLandscapeImages": true, "disabledSizes": ["2/normal"],
        "options": {"1/normal": {"scale": 2, "configuration": [1, 2]}, "2/strip": {"page-top": "3"}}})");
    EXPECT_EQ(map.dump(), expected.dump());

    // A printer with no driver and nothing stored: only the required fields.
    const ordered_json bare = run(printers.exportConfig(printer(QStringLiteral("Other"))));
    EXPECT_EQ(bare.dump(), R"({"printer":"Other","platform":"linux","options":{}})");
}

TEST_F(PrintersWindowsTest, ImportAddsOrReplacesAndKeepsWhatTheFileLeavesOut) {
    Store options = db.store(printerOptionsStore);
    options.put("T/1/normal", ordered_json{{"scale", 1}, {"offset-x", 4}});
    options.put("T/2/normal", ordered_json{{"scale", 2}});
    db.store(printerRotateLandscapeStore).put("T", true);
    db.store(printerDisabledSizesStore).put("T", ordered_json{"9/strip"});

    // Exported from a printer whose flags are false: neither flag is in the file.
    const ordered_json file = ordered_json::parse(R"({"printer": "Elsewhere", "platform": "linux",
        "options": {"1/normal": {"page-top": 3}}})");
    EXPECT_EQ(run(printers.importConfig(QStringLiteral("T"), file)), std::nullopt);

    EXPECT_EQ(options.get("T/1/normal")->dump(), R"({"page-top":3})"); // replaced whole
    EXPECT_EQ(options.get("T/2/normal")->dump(), R"({"scale":2})");    // not named: kept
    EXPECT_EQ(*db.store(printerRotateLandscapeStore).get("T"), true);
    EXPECT_EQ(db.store(printerDisabledSizesStore).get("T")->dump(), R"(["9/strip"])");
    EXPECT_FALSE(db.store(printerOptionsModifiedStore).contains("T"));

    const ordered_json withFlags = ordered_json::parse(R"({"platform": "linux", "rotatePortraitImages": true,
        "rotateLandscapeImages": null, "disabledSizes": [], "options": {}})");
    EXPECT_EQ(run(printers.importConfig(QStringLiteral("T"), withFlags)), std::nullopt);
    EXPECT_EQ(*db.store(printerRotatePortraitStore).get("T"), true);
    EXPECT_EQ(*db.store(printerRotateLandscapeStore).get("T"), true); // null leaves it
    EXPECT_EQ(db.store(printerDisabledSizesStore).get("T")->dump(), "[]");
}

TEST_F(PrintersWindowsTest, RefusedImportsWriteNothing) {
    db.store(printerOptionsStore).put("T/1/normal", ordered_json{{"scale", 1}});
    const auto snapshot = [&] {
        QStringList all;
        for (const QString &store : {printerOptionsStore, printerDisabledSizesStore, printerRotateLandscapeStore,
                                     printerRotatePortraitStore})
            for (const DbRecord &r : db.store(store).find())
                all << store + u':' + r.key.toString() + u'=' + QString::fromStdString(r.value.dump());
        return all;
    };
    const QStringList before = snapshot();

    for (const char *text : {R"({"platform": "windows", "options": {"1/normal": {"scale": 5}}})",
                             R"({"options": {"1/normal": {"scale": 5}}})", R"(["not", "an", "object"])"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(run(printers.importConfig(QStringLiteral("T"), ordered_json::parse(text))),
                  std::optional<QString>(QStringLiteral("Configuration is not for on this platform")));
    }
    for (const char *text : {
             R"({"platform": "linux"})",
             R"({"platform": "linux", "options": []})",
             R"({"platform": "linux", "options": {"1/normal": {"scale": 5}, "2/normal": 3}})",
             R"({"platform": "linux", "options": {"1/normal": {"scale": 5}}, "disabledSizes": "1/strip"})",
             R"({"platform": "linux", "options": {"1/normal": {"scale": 5}}, "rotatePortraitImages": "yes"})",
             R"({"platform": "linux", "options": {"1/normal": {"configuration": [1, 2, 999]}}})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(run(printers.importConfig(QStringLiteral("T"), ordered_json::parse(text))), AppError);
    }
    EXPECT_EQ(snapshot(), before);
}

TEST(PrinterConfigFile, SizeAndNestingAreBounded) {
    // A file whose "x" holds lists down to the given level (the file itself is level 1).
    const auto nested = [](int levels) {
        return QByteArray(R"({"platform": "linux", "options": {"1/normal": {"x": )") + QByteArray(levels - 3, '[') +
               QByteArray(levels - 3, ']') + "}}}";
    };
    const QByteArray small = R"({"platform": "linux", "options": {}})";
    const struct {
        const char *name;
        QByteArray bytes;
        const char *refusal; // "" : read
    } cases[] = {
        {"32 levels", nested(32), ""},
        {"33 levels", nested(33), "The file's values are nested deeper than 32 levels"},
        {"100,000 levels", nested(100'000), "The file's values are nested deeper than 32 levels"},
        {"exactly 1 MiB", small + QByteArray(1024 * 1024 - small.size(), ' '), ""},
        {"one byte more", small + QByteArray(1024 * 1024 - small.size() + 1, ' '), "The file is larger than 1 MiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString refusal;
        try {
            EXPECT_TRUE(parsePrinterConfigFile(c.bytes).is_object());
        } catch (const AppError &error) {
            refusal = error.message();
        }
        EXPECT_EQ(refusal, QString::fromLatin1(c.refusal));
    }
    EXPECT_THROW(parsePrinterConfigFile("{\"platform\": "), ordered_json::parse_error);
}

TEST_F(PrintersWindowsTest, ExportThenImportCarriesSettingsToAnotherPrinter) {
    db.store(printerOptionsStore).put("A/1/normal", ordered_json{{"scale", 2}, {"configuration", goodBlob()}});
    db.store(printerRotatePortraitStore).put("A", true);
    db.store(printerDisabledSizesStore).put("A", ordered_json{"1/strip"});
    const ordered_json map = run(printers.exportConfig(printer(QStringLiteral("A"))));
    // Through its file form, as a ".pcfg" travels.
    const ordered_json file = ordered_json::parse(map.dump(2));
    EXPECT_EQ(run(printers.importConfig(QStringLiteral("B"), file)), std::nullopt);
    EXPECT_EQ(*db.store(printerOptionsStore).get("B/1/normal"), *db.store(printerOptionsStore).get("A/1/normal"));
    EXPECT_EQ(*db.store(printerRotatePortraitStore).get("B"), true);
    EXPECT_EQ(*db.store(printerDisabledSizesStore).get("B"), ordered_json{"1/strip"});
}

TEST_F(PrintersWindowsTest, ImportLeavesOutSettingsTheHostWouldNotUse) {
    ordered_json longer = goodBlob();
    longer.push_back(0); // one byte past the stated length
    ordered_json file = ordered_json::parse(R"({"platform": "linux", "options": {}})");
    file["options"]["1/normal"] = {{"scale", 2}, {"configuration", goodBlob()}};
    file["options"]["2/normal"] = {{"scale", 3}, {"configuration", {1, 2, 3}}};
    file["options"]["3/normal"] = {{"scale", 4}, {"configuration", longer}};
    LogCapture log;
    EXPECT_EQ(run(printers.importConfig(QStringLiteral("T"), file)), std::nullopt);
    const Store options = db.store(printerOptionsStore);
    EXPECT_EQ(*options.get("T/1/normal"), (ordered_json{{"scale", 2}, {"configuration", goodBlob()}}));
    EXPECT_EQ(*options.get("T/2/normal"), (ordered_json{{"scale", 3}}));
    EXPECT_EQ(*options.get("T/3/normal"), (ordered_json{{"scale", 4}}));
    EXPECT_TRUE(log.contains(QStringLiteral("[printers] Ignored the printer settings of T/2/normal: shorter than the "
                                            "32-byte header")));
    EXPECT_TRUE(log.contains(QStringLiteral("[printers] Ignored the printer settings of T/3/normal: length 32 does "
                                            "not match the 33 bytes given")));
}

TEST(PrintersTest, InstanceBeforeInitializeThrows) {
    Printers::reset();
    try {
        Printers::instance();
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Printers not initialized"));
    }
}

TEST(RecordKeyTest, JoinsNameCodeAndMode) {
    Printer p;
    p.name = QStringLiteral("DS620");
    EXPECT_EQ(recordKey(p, PrintSize(QStringLiteral("4x6"), QStringLiteral("1"), 1, 1), PrintMode::strip),
              QStringLiteral("DS620/1/strip"));
}

} // namespace
