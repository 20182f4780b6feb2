// The print road against a recording printing channel, with the real image steps on small
// synthetic photos, a real SQLite database and a manual clock.
#include "road_channel.h"

#include "services/analytics.h"
#include "controllers/print_controller.h"
#include "controllers/print_matching.h"
#include "controllers/print_pool_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "printers/printers.h"
#include "utils.h"

#include "support/sample_photo.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTransform>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sqlite3.h>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

using namespace testing_support;
using namespace road_test;
using nlohmann::ordered_json;

namespace {

const QString kPrinter = QStringLiteral("Station Printer");
const QColor kMark(220, 20, 20);

// 300 dpi: 4x6 is 1200 x 1800 pixels.
const PrintSize k4x6(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4);
const PrintSize k6x8(QStringLiteral("6x8"), QStringLiteral("2"), 152.4, 203.2);
const PrintSize kSquare(QStringLiteral("5x5"), QStringLiteral("3"), 127.0, 127.0);

bool isMark(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }
bool isLight(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

// A white photo with a red block in its top-left corner (a tenth of each side), so turns
// and doubling show in the printed pixels.
QByteArray photoBytes(int w, int h, const char *format, int exifOrientation = 0) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, std::max(1, w / 10), std::max(1, h / 10), kMark);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 92);
    if (exifOrientation)
        bytes = sample_photo::withExifOrientation(bytes, exifOrientation);
    return bytes;
}

// A CMYK JPEG (as print shops and some cameras write them), which libjpeg hands to Qt's own
// reader: cyan on the left half, white on the right (stored inverted, as Adobe's are).
QByteArray cmykJpeg(int w, int h) {
    return sample_photo::libjpegBytes(w, h, 4, [w](int, unsigned char *samples) {
        std::fill(samples, samples + size_t(w) * 4, 255);
        for (int x = 0; x < w / 2; ++x)
            samples[size_t(x) * 4] = 0;
    });
}

// The start of a HEIC photo as a phone writes it (ISO base media boxes), which no image
// reader of this machine knows.
QByteArray heicPhoto() {
    const auto box = [](const char *type, const QByteArray &payload) {
        QByteArray out;
        const quint32 size = quint32(8 + payload.size());
        for (const int shift : {24, 16, 8, 0})
            out.append(char((size >> shift) & 0xFF));
        return out + QByteArray(type, 4) + payload;
    };
    return box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16)) + box("meta", QByteArray(120, '\0')) +
           box("mdat", QByteArray(4000, '\x5a'));
}

class PrintRoadTest : public TempHomeTest {
protected:
    void SetUp() override {
        folder = home.path() + QStringLiteral("/event");
        QDir().mkpath(folder);
        channel.printers = {kPrinter};
        channel.sizes[kPrinter] = {{QStringLiteral("4x6"), 1, 101.6, 152.4}};
        await(Printers::initialize(db, &channel.registry));
        Store settings = db.store(PrintController::settingsStoreName);
        settings.put("selectedPrinter", kPrinter.toStdString());
        settings.put("confirmationPrintMode", "off");
        analytics = await(Analytics::create(QStringLiteral("test-device"), db, http, AnalyticsSettings()));
        create();
    }
    void TearDown() override {
        if (controller)
            controller->dispose();
        controller.reset();
        if (pools)
            pools->dispose();
        Printers::reset();
    }

    void create(const ordered_json &autoSpoof = ordered_json()) {
        PrintControllerTiming timing;
        timing.pollInterval = std::chrono::hours(1);
        controller = await(PrintController::create(analytics.get(), QStringLiteral("2.1.0.57"), autoSpoof, db, timing));
        QObject::connect(controller.get(), &PrintController::onMessage,
                         [this](const QString &message, bool isError) { notices << (isError ? "!" : "") + message; });
        waitSizes();
        setSizes({k4x6}, {k4x6});
    }

    // Until a reload of the size list (after a selection change) has ended.
    void waitSizes() {
        waitUntil([&] { return !controller->printSizes.isLoading(); });
    }

    void setSizes(std::vector<PrintSize> normal, std::vector<PrintSize> strip) {
        PrintSizesByMode map;
        if (!normal.empty())
            map.emplace(PrintMode::normal, std::move(normal));
        if (!strip.empty())
            map.emplace(PrintMode::strip, std::move(strip));
        controller->printSizes.setReady(std::move(map));
    }

    // A photo file in the event folder and its record in "photos".
    Photo addPhoto(const QString &name, int w, int h, const char *format = "JPG", int exif = 0) {
        return addPhotoFile(name, photoBytes(w, h, format, exif), w, h);
    }
    Photo addPhotoFile(const QString &name, const QByteArray &bytes, int w, int h) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        Photo photo;
        photo.id = QStringLiteral("id-") + name;
        photo.fileId = QStringLiteral("file-") + name;
        photo.address = QStringLiteral("http://10.0.0.5:6000/photo/") + name;
        photo.eventcode = QStringLiteral("GALA 2026");
        photo.path = path;
        photo.width = w;
        photo.height = h;
        photo.source = PhotoSource::cloud;
        photo.imageType = QStringLiteral("photo");
        db.store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());
        return photo;
    }

    PrintRoadResult print(const std::vector<Photo> &photos, int copies, const PrintRoadOptions &options) {
        return await(controller->print(photos, copies, options));
    }
    PrintRoadResult print(const std::vector<Photo> &photos, int copies = 1) {
        const PrintRoadOptions options;
        return print(photos, copies, options);
    }
    PrintRoadOptions manual() const {
        PrintRoadOptions options;
        options.manual = true;
        return options;
    }

    // Files in the event folder that are not photos.
    QStringList leftovers(const QStringList &photos) const {
        QStringList out = QDir(folder).entryList(QDir::Files);
        for (const QString &p : photos)
            out.removeAll(p);
        return out;
    }

    ordered_json record(const Photo &photo) { return *db.store(QStringLiteral("photos")).get(photo.fileId); }
    int analyticsEvents() { return db.store(QString::fromLatin1(Analytics::kStoreName)).count(); }

    ManualClock clock;
    QString folder;
    RecordingChannel channel;
    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    HttpClient http;
    std::unique_ptr<Analytics> analytics;
    std::unique_ptr<PrintController> controller;
    std::unique_ptr<PrintPoolController> pools;
    QStringList notices;
    LogCapture log;
};

// ---------------------------------------------------------------- matching

TEST(PixelMatch, ExactHitsWinAtOnceAndTiesGoToTheEarliestPair) {
    struct Case {
        const char *what;
        std::vector<MatchSize> candidates;
        std::vector<MatchSize> items;
        std::optional<MatchSize> candidate;
        std::optional<MatchSize> item;
        qint64 score;
        bool exact;
    };
    const Case cases[] = {
        {"no candidates", {}, {{1, 1}}, std::nullopt, std::nullopt, 0, false},
        {"no items", {{1, 1}}, {}, std::nullopt, std::nullopt, 0, false},
        {"exact on the second candidate beats a near first", {{1190, 1800}, {1800, 1200}}, {{1200, 1800}, {1800, 1200}},
         MatchSize{1800, 1200}, MatchSize{1800, 1200}, 0, true},
        {"nearest by squared distance", {{1000, 1500}}, {{1200, 1800}, {1050, 1500}}, MatchSize{1000, 1500},
         MatchSize{1050, 1500}, 2500, false},
        {"a tie keeps the earlier item", {{100, 100}}, {{110, 100}, {100, 110}}, MatchSize{100, 100},
         MatchSize{110, 100}, 100, false},
        {"a tie keeps the earlier candidate", {{110, 100}, {100, 110}}, {{100, 100}}, MatchSize{110, 100},
         MatchSize{100, 100}, 100, false},
        {"zero-sized candidates and items are skipped", {{0, 100}, {50, 50}}, {{0, 0}, {60, 50}}, MatchSize{50, 50},
         MatchSize{60, 50}, 100, false},
        {"nothing usable", {{0, 100}}, {{0, 0}}, std::nullopt, std::nullopt, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto match = findBestPixelMatch(c.candidates, c.items, [](const MatchSize &s) { return s; });
        ASSERT_EQ(match.has_value(), c.candidate.has_value());
        if (!match)
            continue;
        EXPECT_EQ(match->candidate, *c.candidate);
        EXPECT_EQ(match->item, *c.item);
        EXPECT_EQ(match->score, c.score);
        EXPECT_EQ(match->exact, c.exact);
    }
    const MatchResult<QString> result{{1200, 1800}, QStringLiteral("4x6"), 0, true};
    EXPECT_EQ(result.toString([](const QString &s) { return s; }),
              QStringLiteral("Match(candidate: 1200x1800, item: 4x6, score: 0.0)"));
}

// The road and Debug Print Info match against the same candidates, in the same order.
TEST(PixelMatch, CandidatesAreThePhotoTurnedAndForStripsDoubled) {
    using L = std::vector<MatchSize>;
    struct Case {
        const char *what;
        qint64 w, h;
        bool strip;
        L list;
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"a photo and the photo turned", 1000, 1500, false, L{{1000, 1500}, {1500, 1000}}},
        {"a portrait strip doubles side by side", 600, 1800, true, L{{600, 1800}, {1200, 1800}, {1800, 600}, {1800, 1200}}},
        {"a landscape strip doubles stacked", 1800, 600, true, L{{1800, 600}, {1800, 1200}, {600, 1800}, {1200, 1800}}},
        {"a square strip doubles side by side", 500, 500, true, L{{500, 500}, {1000, 500}, {500, 500}, {500, 1000}}},
        {"absurd sizes stay within int", qint64(kMax) * 4, 3, true, L{{kMax, 3}, {kMax, 6}, {3, kMax}, {6, kMax}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MatchCandidates candidates = matchCandidates(c.w, c.h, c.strip);
        EXPECT_EQ(candidates.list(), c.list);
        EXPECT_EQ(candidates.doubled.has_value(), c.strip);
    }
}

// ---------------------------------------------------------------- the road

TEST_F(PrintRoadTest, NormalPhotoIsCentredConvertedAndRecorded) {
    const Photo photo = addPhoto(QStringLiteral("IMG_1.jpg"), 1000, 1500);
    const PrintRoadResult result = print({photo}, 2);
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.failed, 0);
    ASSERT_EQ(channel.prints.size(), 1);
    const PrintCall &call = channel.prints[0];
    EXPECT_EQ(call.printer(), kPrinter);
    EXPECT_EQ(call.copies(), 2);
    EXPECT_EQ(call.orientation(), -1);
    EXPECT_EQ(call.args.value("size").toInt(), 1);
    // Centred on the 4x6 canvas at 300 dpi; the working file is named after the step.
    EXPECT_EQ(call.image.size(), QSize(1200, 1800));
    EXPECT_TRUE(QFileInfo(call.path()).fileName().startsWith(QStringLiteral("centered-IMG_1-")));
    EXPECT_TRUE(call.path().endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(leftovers({QStringLiteral("IMG_1.jpg")}).isEmpty()) << leftovers({"IMG_1.jpg"}).join(',').toStdString();

    const ordered_json stored = record(photo);
    EXPECT_EQ(stored["last_print_copies"], 2);
    EXPECT_EQ(stored["last_print_size"], "4x6");
    EXPECT_EQ(stored["last_print_mode"], "normal");
    EXPECT_EQ(stored["last_print_timestamp"], clock_now::nowUs());
    EXPECT_EQ(analyticsEvents(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[print] Stored last print job: size=4x6, copies=2")));
}

TEST_F(PrintRoadTest, ThreePhotosWhereTheSecondCannotBeReadEndTheCall) {
    struct Case {
        const char *what;
        bool noPath; // else: a path to a file that is not there
        QString expected;
    };
    const Case cases[] = {
        {"no path", true, QStringLiteral("!Print failed: Photo file-b.jpg has no file path")},
        {"missing file", false, QStringLiteral("!Print failed: Image file not found at ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        channel.prints.clear();
        const Photo a = addPhoto(QStringLiteral("a.jpg"), 1200, 1800);
        Photo b = addPhoto(QStringLiteral("b.jpg"), 1200, 1800);
        const Photo third = addPhoto(QStringLiteral("c.jpg"), 1200, 1800);
        QFile::remove(*b.path);
        if (c.noPath)
            b.path.reset();
        const PrintRoadResult result = print({a, b, third}, 1, manual());
        EXPECT_EQ(result.sent, 1);
        EXPECT_EQ(result.failed, 2);
        ASSERT_EQ(channel.prints.size(), 1);
        EXPECT_TRUE(QFileInfo(channel.prints[0].path()).fileName().startsWith(QStringLiteral("print-a-")));
        ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
        EXPECT_TRUE(notices[0].startsWith(c.expected)) << notices[0].toStdString();
        EXPECT_TRUE(leftovers({"a.jpg", "c.jpg"}).isEmpty()) << leftovers({"a.jpg", "c.jpg"}).join(',').toStdString();
    }
}

// A photo that cannot give its whole picture fails on its own with the reason, whatever
// brought it: cut short (a CMYK JPEG's reader would fill the missing half with grey), or in
// a format this machine cannot decode. The photos beside it print.
TEST_F(PrintRoadTest, PhotosThatCannotGiveTheirWholePictureFailAloneWithTheReason) {
    const QByteArray cmyk = cmykJpeg(1200, 1800);
    const QByteArray jpeg = photoBytes(1200, 1800, "JPG");
    const QByteArray png = photoBytes(1200, 1800, "PNG");
    const QString cutShort = QStringLiteral("!Print failed: This photo's file is cut short.");
    const struct {
        const char *what;
        QString name;
        QByteArray bytes;
        QString notice;
    } cases[] = {
        {"a CMYK JPEG cut in half", QStringLiteral("cmyk-half.jpg"), cmyk.left(cmyk.size() / 2), cutShort},
        {"a JPEG cut in half", QStringLiteral("half.jpg"), jpeg.left(jpeg.size() / 2), cutShort},
        {"a PNG cut in half", QStringLiteral("half.png"), png.left(png.size() / 2), cutShort},
        {"a HEIC photo", QStringLiteral("IMG_0001.HEIC"), heicPhoto(),
         QStringLiteral("!Print failed: This photo's format cannot be read.")},
    };
    const Photo before = addPhoto(QStringLiteral("before.jpg"), 1200, 1800);
    const Photo after = addPhoto(QStringLiteral("after.jpg"), 1200, 1800);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        channel.prints.clear();
        const Photo bad = addPhotoFile(c.name, c.bytes, 1200, 1800);
        const PrintRoadResult result = print({before, bad, after}, 1, manual());
        EXPECT_EQ(result.sent, 2);
        EXPECT_EQ(result.failed, 1);
        ASSERT_EQ(channel.prints.size(), 2);
        EXPECT_TRUE(QFileInfo(channel.prints[1].path()).fileName().contains(QStringLiteral("after-")));
        EXPECT_EQ(notices, (QStringList{c.notice, QStringLiteral("Sent 2 photos to printer")}));
        EXPECT_FALSE(record(bad).contains("last_print_timestamp"));
        EXPECT_TRUE(leftovers({"before.jpg", "after.jpg", c.name}).isEmpty());
        QFile::remove(*bad.path);
    }
    // The whole CMYK photo prints, its two halves down to the last row.
    channel.prints.clear();
    const Photo whole = addPhotoFile(QStringLiteral("cmyk.jpg"), cmyk, 1200, 1800);
    EXPECT_EQ(print({whole}, 1, manual()).sent, 1);
    ASSERT_EQ(channel.prints.size(), 1);
    const QImage printed = channel.prints[0].image;
    ASSERT_EQ(printed.size(), QSize(1200, 1800));
    EXPECT_NE(printed.pixel(300, 1795), printed.pixel(900, 1795));
}

TEST_F(PrintRoadTest, DuplicateGuardWindowAndManualPrints) {
    const Photo photo = addPhoto(QStringLiteral("dup.jpg"), 1200, 1800);
    EXPECT_EQ(print({photo}).sent, 1);
    clock.advanceMs(30'000); // exactly 30 s: still inside
    const PrintRoadResult again = print({photo});
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(again.skipped, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[print] Skipping duplicate print for file-dup.jpg (printed within last 30s)")));
    clock.advanceMs(1);
    EXPECT_EQ(print({photo}).sent, 1);

    // A manual print skips the guard but records the key: an automatic one right after is
    // skipped.
    clock.advanceMs(31'000);
    EXPECT_EQ(print({photo}, 1, manual()).sent, 1);
    EXPECT_EQ(print({photo}, 1, manual()).sent, 1);
    EXPECT_EQ(print({photo}).skipped, 1);
    EXPECT_EQ(channel.prints.size(), 4);

    // A capture-device photo is keyed by its address; an empty one is never a duplicate.
    Photo device = addPhoto(QStringLiteral("dev.jpg"), 1200, 1800);
    device.source = PhotoSource::tandemsync;
    device.address.clear();
    EXPECT_EQ(print({device}).sent, 1);
    EXPECT_EQ(print({device}).sent, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[print] WARNING: Empty dedup key for photo id-dev.jpg - allowing print")));
}

TEST_F(PrintRoadTest, GuardKeepsAtMostAThousandKeys) {
    for (int i = 0; i < 1001; ++i) {
        controller->recentlyPrinted.insert(QStringLiteral("k%1").arg(i), clock_now::nowMs() - 1001 + i);
    }
    controller->recentlyPrinted.insert(QStringLiteral("old"), clock_now::nowMs() - 30'001);
    Photo photo;
    photo.source = PhotoSource::cloud;
    photo.fileId = QStringLiteral("k1000");
    EXPECT_TRUE(controller->_isDuplicatePrint(photo));
    EXPECT_EQ(controller->recentlyPrinted.size(), 1000);
    EXPECT_FALSE(controller->recentlyPrinted.contains(QStringLiteral("k0")));
    EXPECT_FALSE(controller->recentlyPrinted.contains(QStringLiteral("old")));
}

TEST_F(PrintRoadTest, SizeOverridesAndAutoSpoof) {
    create(ordered_json{{"1800x1200", "1000x1500"}});
    setSizes({k4x6, k6x8}, {k4x6});
    struct Case {
        const char *what;
        std::optional<QString> override;
        QString matchedSize;
        QSize printed;
        bool turned;          // the top-left mark moved to the top-right
        const char *logLine;
    };
    const Case cases[] = {
        {"valid override with turn", QStringLiteral("1200x1800:r"), "4x6", {1200, 1800}, true,
         "  Spoofed to: 1200x1800"},
        {"malformed override still turns", QStringLiteral("abc:r"), "4x6", {1200, 1800}, true,
         "[print_controller@print] Malformed size override (missing x): abc:r"},
        {"invalid override keeps the photo's size, no auto-spoof", QStringLiteral("0x1800"), "4x6", {1800, 1200}, false,
         "[print_controller@print] Invalid size override value: 0x1800"},
        {"auto-spoof without an override", std::nullopt, "4x6", {1800, 1200}, false, "=== Auto-Spoof Applied ==="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        channel.prints.clear();
        controller->recentlyPrinted.clear();
        const Photo photo = addPhoto(QStringLiteral("wide.png"), 1800, 1200, "PNG");
        PrintRoadOptions options;
        if (c.override)
            options.sizeOverrides = QMap<QString, QString>{{QStringLiteral("1800x1200"), *c.override}};
        EXPECT_EQ(print({photo}, 1, options).sent, 1);
        ASSERT_EQ(channel.prints.size(), 1);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(record(photo)["last_print_size"], c.matchedSize.toStdString());
        EXPECT_EQ(log.contains(QStringLiteral("=== Auto-Spoof Applied ===")), !c.override.has_value());
        const QImage &img = channel.prints[0].image;
        ASSERT_EQ(img.size(), c.printed);
        if (c.turned) {
            EXPECT_TRUE(log.contains(QStringLiteral("  Image rotated 90° for printing")));
            EXPECT_TRUE(isMark(img.pixel(img.width() - 5, 20)));
        }
        EXPECT_EQ(c.turned, QFileInfo(channel.prints[0].path()).fileName().contains(QStringLiteral("rotated-wide")));
        EXPECT_TRUE(leftovers({"wide.png"}).isEmpty());
    }
    // An auto-spoof entry that is not two integers ends the call.
    create(ordered_json{{"1200x1800", "big"}});
    notices.clear();
    const Photo photo = addPhoto(QStringLiteral("tall.jpg"), 1200, 1800);
    const PrintRoadResult result = print({photo}, 1, manual());
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(notices, QStringList{"!Print failed: Invalid auto-spoof size for 1200x1800: big"});
}

// A phone photo stored sideways (EXIF 6): its record, and the event's settings screen,
// say 1800x1200, while its pixels stand upright as 1200x1800. Overrides and auto-spoof
// entries are found under the record's size; what they give is matched upright.
TEST_F(PrintRoadTest, OverridesOfASidewaysPhonePhotoUseItsRecordedSize) {
    create(ordered_json{{"1800x1200", "1800x2400"}});
    setSizes({k4x6, k6x8, kSquare}, {k4x6});
    const Photo phone = addPhoto(QStringLiteral("phone.jpg"), 1800, 1200, "JPG", 6);
    const QMap<QString, QString> overrides{{QStringLiteral("1800x1200"), QStringLiteral("1500x1500")}};
    struct Case {
        const char *what;
        std::optional<QMap<QString, QString>> overrides;
        const char *heading;
        const char *spoofSource;
        const char *size;
        QSize printed;
    };
    const Case cases[] = {
        {"event override", overrides, "=== Size Override Applied ===", "Event Override", "5x5", {1500, 1500}},
        {"auto-spoof", std::nullopt, "=== Auto-Spoof Applied ===", "Auto-Spoof (Config)", "6x8", {1800, 2400}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        channel.prints.clear();
        PrintRoadOptions options = manual();
        options.sizeOverrides = c.overrides;
        ASSERT_EQ(print({phone}, 1, options).sent, 1);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.heading)));
        EXPECT_TRUE(log.contains(QStringLiteral("  Original: 1800x1200")));
        EXPECT_EQ(record(phone)["last_print_size"], c.size);
        ASSERT_EQ(channel.prints.size(), 1);
        EXPECT_EQ(channel.prints[0].image.size(), c.printed);

        const QMap<QString, QString> eventOverrides = c.overrides.value_or(QMap<QString, QString>());
        ordered_json info = await(controller->getDebugPrintInfo(phone, eventOverrides));
        EXPECT_EQ(info["spoof_source"], c.spoofSource);
        EXPECT_EQ(info["spoof_from"], "1800x1200");
        EXPECT_EQ(info["photo_width"], 1200); // the match itself stays upright
    }
}

TEST_F(PrintRoadTest, StripIsDoubledOntoTheSheetWithHalfTheCopies) {
    setSizes({k6x8}, {k4x6});
    QrConfig qr = controller->qrConfig.value();
    qr.enabled = true;
    controller->qrConfig.set(qr);
    Photo strip = addPhoto(QStringLiteral("strip.jpg"), 600, 1800);
    strip.strip = true;
    db.store(QStringLiteral("photos")).put(strip.fileId, strip.toMap());
    const Photo next = addPhoto(QStringLiteral("next.jpg"), 1500, 2000);

    const PrintRoadResult result = print({strip, next}, 3);
    EXPECT_EQ(result.sent, 2);
    ASSERT_EQ(channel.prints.size(), 2);
    const PrintCall &sheet = channel.prints[0];
    EXPECT_EQ(sheet.copies(), 2);
    ASSERT_EQ(sheet.image.size(), QSize(1200, 1800));
    // Two strips side by side: each half starts with the mark.
    EXPECT_TRUE(isMark(sheet.image.pixel(20, 20)));
    EXPECT_TRUE(isMark(sheet.image.pixel(620, 20)));
    EXPECT_TRUE(isLight(sheet.image.pixel(300, 900)));
    EXPECT_TRUE(QFileInfo(sheet.path()).fileName().startsWith(QStringLiteral("qr-doubled-strip-")));
    // One QR code per strip: two dark code regions at the bottom right of each half.
    EXPECT_TRUE(log.contains(QStringLiteral("  QR composited: url=https://share.quillon.app/GALA%202026/id-strip.jpg "
                                            "anchor=bottomRight size=0.13 margin=0.03")));
    const ordered_json stored = record(strip);
    EXPECT_EQ(stored["last_print_copies"], 2);
    EXPECT_EQ(stored["last_print_mode"], "strip");
    // The next photo of the call has its 3 copies again.
    EXPECT_EQ(channel.prints[1].copies(), 3);
    EXPECT_EQ(record(next)["last_print_mode"], "normal");
}

TEST_F(PrintRoadTest, CopiesOutsideWhatAJobTakesAreHeldAndRecordedAsSent) {
    setSizes({k6x8}, {k4x6});
    const struct {
        const char *what;
        int asked;
        bool strip;
        int sent;
    } cases[] = {
        {"none asked", 0, false, 1},
        {"more than a job takes", 5000, false, kMaxPrintCopies},
        {"the most a number holds, on a strip sheet", std::numeric_limits<int>::max(), true, 500},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        channel.prints.clear();
        Photo photo = c.strip ? addPhoto(QStringLiteral("strip%1.jpg").arg(n), 600, 1800)
                              : addPhoto(QStringLiteral("photo%1.jpg").arg(n), 1500, 2000);
        ++n;
        photo.strip = c.strip;
        db.store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());
        const int before = analyticsEvents();
        EXPECT_EQ(print({photo}, c.asked).sent, 1);
        ASSERT_EQ(channel.prints.size(), 1);
        EXPECT_EQ(channel.prints[0].copies(), c.sent);
        EXPECT_EQ(record(photo)["last_print_copies"], c.sent);
        // The usage events are written over a few turns of the loop.
        waitUntil([&] { return analytics->unwrittenCount() == 0; });
        EXPECT_EQ(analyticsEvents() - before, c.sent);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[print] Copies 5000 out of range, using 999")));
}

TEST_F(PrintRoadTest, PerPrinterTurnsAndTheOrientationSent) {
    setSizes({k4x6, kSquare}, {k4x6});
    db.store(QStringLiteral("printer-rotate-landscape")).put(kPrinter, true);
    db.store(QStringLiteral("printer-rotate-portrait")).put(kPrinter, true);
    struct Case {
        const char *what;
        int w, h;
        const char *prefix; // of the printed file
        int orientation;
        QSize printed;
    };
    const Case cases[] = {
        // Landscape: turned for the landscape flag, then (now portrait) for the portrait
        // flag: a half turn, still landscape, sent as a portrait 4x6 for the host to turn.
        {"landscape photo, both flags", 1800, 1200, "portrait-rotated-landscape-rotated-land-", 0,
         {1800, 1200}},
        {"portrait photo, both flags", 1200, 1800, "portrait-rotated-port-", -1, {1800, 1200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        channel.prints.clear();
        const QString name = QString::fromLatin1(c.w > c.h ? "land.png" : "port.png");
        const Photo photo = addPhoto(name, c.w, c.h, "PNG");
        ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
        ASSERT_EQ(channel.prints.size(), 1);
        EXPECT_TRUE(QFileInfo(channel.prints[0].path()).fileName().startsWith(QString::fromLatin1(c.prefix)))
            << channel.prints[0].path().toStdString();
        EXPECT_EQ(channel.prints[0].orientation(), c.orientation);
        EXPECT_EQ(channel.prints[0].image.size(), c.printed);
    }
    // A square photo on a square size: photo portrait, size landscape, so landscape is sent.
    db.store(QStringLiteral("printer-rotate-landscape")).put(kPrinter, false);
    db.store(QStringLiteral("printer-rotate-portrait")).put(kPrinter, false);
    channel.prints.clear();
    const Photo square = addPhoto(QStringLiteral("square.png"), 1500, 1500, "PNG");
    ASSERT_EQ(print({square}, 1, manual()).sent, 1);
    EXPECT_EQ(channel.prints[0].orientation(), 1);
    EXPECT_EQ(record(square)["last_print_size"], "5x5");
}

// Strips are doubled along their short side: a landscape strip is stacked, a portrait
// one placed side by side, and a sheet that matches the doubled size turned gets the
// doubled strips cropped to its turned aspect.
TEST_F(PrintRoadTest, LandscapeAndSwappedStripsAreDoubledToFitTheSheet) {
    const PrintSize k6x4(QStringLiteral("6x4"), QStringLiteral("4"), 152.4, 101.6);
    struct Case {
        const char *what;
        int w, h;
        PrintSize sheet;
        QSize printed;
        QPoint secondMark; // where the second strip's corner mark lands
        int orientation;
    };
    const Case cases[] = {
        {"landscape strip stacked on a landscape sheet", 1800, 600, k6x4, {1800, 1200}, {20, 620}, -1},
        {"landscape strip stacked on a portrait sheet", 1800, 600, k4x6, {1800, 1200}, {20, 620}, 0},
        {"portrait strip side by side on a landscape sheet", 600, 1800, k6x4, {1200, 1800}, {620, 20}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        channel.prints.clear();
        setSizes({k4x6}, {c.sheet});
        Photo strip = addPhoto(QStringLiteral("strip.png"), c.w, c.h, "PNG");
        strip.strip = true;
        ASSERT_EQ(print({strip}, 3, manual()).sent, 1);
        ASSERT_EQ(channel.prints.size(), 1);
        const PrintCall &sheet = channel.prints[0];
        EXPECT_EQ(sheet.args.value("size").toString(), c.sheet.code());
        EXPECT_EQ(sheet.copies(), 2);
        EXPECT_EQ(sheet.orientation(), c.orientation);
        EXPECT_TRUE(QFileInfo(sheet.path()).fileName().startsWith(QStringLiteral("doubled-strip-"))) << sheet.path().toStdString();
        ASSERT_EQ(sheet.image.size(), c.printed);
        EXPECT_TRUE(isMark(sheet.image.pixel(20, 20)));
        EXPECT_TRUE(isMark(sheet.image.pixel(c.secondMark)));
        EXPECT_TRUE(isLight(sheet.image.pixel(c.printed.width() / 2 + 300, c.printed.height() / 2 + 300)));
        EXPECT_EQ(record(strip)["last_print_mode"], "strip");
    }
}

// IPP jobs bring their virtual printer's size and mode: a normal photo is printed on that
// size without matching; a strip is still doubled when that fits the size; a forced mode
// stays the mode.
TEST_F(PrintRoadTest, IppJobsPrintOnTheirForcedSizeAndMode) {
    setSizes({k4x6}, {k4x6});
    struct Case {
        const char *what;
        int w, h;
        bool strip;
        PrintMode mode;
        PrintSize size;
        QSize printed;
        int copies;
        bool doubled;
        const char *recordedMode;
    };
    const Case cases[] = {
        {"a normal photo skips matching", 1200, 1800, false, PrintMode::normal, k6x8, {1800, 2400}, 3, false, "normal"},
        {"strip mode doubles a narrow photo", 600, 1800, false, PrintMode::strip, k4x6, {1200, 1800}, 2, true, "strip"},
        {"a strip photo keeps the forced normal mode", 600, 1800, true, PrintMode::normal, k4x6, {1200, 1800}, 2, true,
         "normal"},
        {"a strip that fills the size is not doubled", 1200, 1800, true, PrintMode::strip, k4x6, {1200, 1800}, 3, false,
         "strip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        channel.prints.clear();
        Photo photo = addPhoto(QStringLiteral("ipp.png"), c.w, c.h, "PNG");
        photo.strip = c.strip;
        PrintRoadOptions options;
        options.forcedMode = c.mode;
        options.forcedSize = c.size;
        ASSERT_EQ(print({photo}, 3, options).sent, 1);
        ASSERT_EQ(channel.prints.size(), 1);
        const PrintCall &call = channel.prints[0];
        EXPECT_EQ(call.args.value("size").toString(), c.size.code());
        EXPECT_EQ(call.image.size(), c.printed);
        EXPECT_EQ(call.copies(), c.copies);
        EXPECT_EQ(QFileInfo(call.path()).fileName().contains(QStringLiteral("doubled-")), c.doubled);
        EXPECT_EQ(record(photo)["last_print_size"], c.size.name().toStdString());
        EXPECT_EQ(record(photo)["last_print_mode"], c.recordedMode);
        controller->recentlyPrinted.clear();
    }
}

// Pixel offsets are set for the paper as the operator sees it: after a turn for the
// printer, X and Y change places.
TEST_F(PrintRoadTest, PixelOffsetsSwapAfterAPrinterTurn) {
    setSizes({k4x6}, {k4x6});
    db.store(QStringLiteral("printer-options"))
        .put(recordKey(kPrinter, QStringLiteral("1"), PrintMode::normal), ordered_json{{"offset-x-px", "30"}});
    struct Case {
        const char *what;
        int w, h;
        bool turnLandscape;
        QPoint mark;  // inside the shifted corner mark
        QPoint light; // where the mark was before the shift
        bool swapped;
    };
    const Case cases[] = {
        {"not turned: X moves right", 1200, 1800, false, {40, 90}, {15, 90}, false},
        // Turned a quarter clockwise: the mark is at the top right and moves down.
        {"turned: X moves down", 1800, 1200, true, {1190, 40}, {1190, 15}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        channel.prints.clear();
        db.store(QStringLiteral("printer-rotate-landscape")).put(kPrinter, c.turnLandscape);
        const Photo photo = addPhoto(QStringLiteral("offset.png"), c.w, c.h, "PNG");
        ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
        const QImage &img = channel.prints[0].image;
        ASSERT_EQ(img.size(), QSize(1200, 1800));
        EXPECT_TRUE(isMark(img.pixel(c.mark)));
        EXPECT_TRUE(isLight(img.pixel(c.light)));
        EXPECT_EQ(log.contains(QStringLiteral("[print] Auto-rotated: swapping offsets X=30,Y=0 -> X=0,Y=30")), c.swapped);
        EXPECT_TRUE(log.contains(QStringLiteral("  Simple adjustment applied: Scale=nullpx X=30px Y=nullpx")));
    }
}

TEST_F(PrintRoadTest, HalfTurnedPhotoIsUpsideDown) {
    db.store(QStringLiteral("printer-rotate-landscape")).put(kPrinter, true);
    db.store(QStringLiteral("printer-rotate-portrait")).put(kPrinter, true);
    const Photo photo = addPhoto(QStringLiteral("land.png"), 1800, 1200, "PNG");
    ASSERT_EQ(print({photo}).sent, 1);
    const QImage &img = channel.prints[0].image;
    ASSERT_EQ(img.size(), QSize(1800, 1200));
    EXPECT_TRUE(isMark(img.pixel(img.width() - 5, img.height() - 5)));
    EXPECT_TRUE(isLight(img.pixel(5, 5)));
}

TEST_F(PrintRoadTest, QrPlacementIsLookedUpByWholeInches) {
    QrConfig qr = controller->qrConfig.value();
    qr.enabled = true;
    qr.mode = QrMode::ask;
    QrPlacement topLeft;
    topLeft.anchor = QStringLiteral("topLeft");
    topLeft.sizeFraction = 0.25;
    qr.placements = qr.placementsWith(QStringLiteral("4x6"), topLeft);
    controller->qrConfig.set(qr);
    controller->shareBaseUrl = [] { return QStringLiteral("https://share.example.test"); };
    const Photo photo = addPhoto(QStringLiteral("qr.png"), 1200, 1800, "PNG");

    // "ask" mode: without an answer no code; with includeQr true the code goes on.
    ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("QR composited")));
    PrintRoadOptions options = manual();
    options.includeQr = true;
    ASSERT_EQ(print({photo}, 1, options).sent, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("  QR composited: url=https://share.example.test/GALA%202026/id-qr.png "
                                            "anchor=topLeft size=0.25 margin=0.03")));
    const QImage &img = channel.prints[1].image;
    ASSERT_EQ(img.size(), QSize(1200, 1800));
    // The code covers the top-left corner region (over the red mark).
    int dark = 0;
    for (int y = 40; y < 330; y += 7)
        for (int x = 40; x < 330; x += 7)
            dark += qGray(img.pixel(x, y)) < 60;
    EXPECT_GT(dark, 200);
    EXPECT_TRUE(QFileInfo(channel.prints[1].path()).fileName().startsWith(QStringLiteral("qr-qr-")));
}

// Drivers list paper upright: the placement is looked up under the key of the print as
// composed (its picture's own orientation) before the paper's key, then the default.
TEST_F(PrintRoadTest, QrPlacementFollowsThePrintAsComposed) {
    QrConfig qr = controller->qrConfig.value();
    qr.enabled = true;
    qr.mode = QrMode::always;
    controller->qrConfig.set(qr);
    controller->shareBaseUrl = [] { return QStringLiteral("https://share.example.test"); };
    setSizes({k4x6}, {k4x6});
    const auto at = [](const char *anchor) {
        QrPlacement placement;
        placement.anchor = QString::fromLatin1(anchor);
        return placement;
    };
    const QrPlacements both{{QStringLiteral("4x6"), at("topLeft")}, {QStringLiteral("6x4"), at("bottomLeft")}};
    const QrPlacements uprightOnly{{QStringLiteral("4x6"), at("topLeft")}};
    struct Case {
        const char *what;
        int w, h;
        bool strip;
        QrPlacements placements;
        const char *anchor;
    };
    const Case cases[] = {
        {"landscape photo on upright paper", 1800, 1200, false, both, "bottomLeft"},
        {"portrait photo on upright paper", 1200, 1800, false, both, "topLeft"},
        {"landscape photo, only the paper's key stored", 1800, 1200, false, uprightOnly, "topLeft"},
        {"landscape photo, nothing stored", 1800, 1200, false, {}, "bottomRight"},
        {"landscape strip doubled onto upright paper", 1800, 600, true, both, "bottomLeft"},
        {"portrait strip doubled onto upright paper", 600, 1800, true, both, "topLeft"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        controller->qrConfig.set(controller->qrConfig.value().copyWith({.placements = c.placements}));
        Photo photo = addPhoto(QStringLiteral("composed.png"), c.w, c.h, "PNG");
        photo.strip = c.strip;
        ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
        EXPECT_TRUE(log.contains(QStringLiteral(" anchor=%1 ").arg(QLatin1String(c.anchor)))) << log.lines().join('\n').toStdString();
    }
}

TEST_F(PrintRoadTest, HostErrorsGiveTheirMessagesAndLeaveNoWorkingFiles) {
    struct Case {
        int code;
        const char *message;
    };
    const Case cases[] = {
        {6, "!Print failed: Image processing error."},
        {4, "!Print failed (error code: 4)"},
        {10, "!Print failed: Printer communication error."},
        {3, "!Print failed: Could not open image file. Check disk space."},
        {13, "!Print failed: Printer not found."},
        {9, "!Print failed (error code: 9)"},
    };
    const Photo photo = addPhoto(QStringLiteral("err.jpg"), 1000, 1500);
    const Photo second = addPhoto(QStringLiteral("err2.jpg"), 1000, 1500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        notices.clear();
        channel.prints.clear();
        channel.printErrorCode = c.code;
        const PrintRoadResult result = print({photo, second}, 1, manual());
        EXPECT_EQ(result.sent, 0);
        EXPECT_EQ(result.failed, 2);
        EXPECT_EQ(channel.prints.size(), 1); // the call ended at the first photo
        EXPECT_EQ(notices, QStringList{QString::fromLatin1(c.message)});
        EXPECT_FALSE(record(photo).contains("last_print_timestamp"));
        EXPECT_TRUE(leftovers({"err.jpg", "err2.jpg"}).isEmpty());
    }
    EXPECT_EQ(analyticsEvents(), 0);
}

namespace {

// A print call and a stop's wait for the road, run beside the test; each sets its flag
// when it has ended.
void startPrint(PrintController &pc, std::vector<Photo> photos, PrintRoadResult &result, bool &done) {
    [](PrintController &pc, std::vector<Photo> photos, PrintRoadResult &result, bool &done) -> QCoro::Task<void> {
        QCoro::Task<PrintRoadResult> printing = pc.print(photos, 1);
        result = co_await std::move(printing);
        done = true;
    }(pc, std::move(photos), result, done);
}

void startFinishPrints(PrintController &pc, QDeadlineTimer deadline, bool &done) {
    [](PrintController &pc, QDeadlineTimer deadline, bool &done) -> QCoro::Task<void> {
        QCoro::Task<void> finishing = pc.finishPrints(deadline);
        co_await std::move(finishing);
        done = true;
    }(pc, deadline, done);
}

} // namespace

// The station stops: it waits for the prints on the road, whoever sent them, and when its
// time runs out names each photo that had not reached the printer; from then on nothing
// more is sent.
TEST_F(PrintRoadTest, AStopWaitsForPrintsOnTheRoadAndNamesThePhotosThatNeverReachedThePrinter) {
    const Photo a = addPhoto(QStringLiteral("a.jpg"), 1200, 1800);
    const Photo b = addPhoto(QStringLiteral("b.jpg"), 1200, 1800);
    const Photo c = addPhoto(QStringLiteral("c.jpg"), 1200, 1800);
    channel.holdPrints = true;
    const QString notPrinted = QStringLiteral("not printed: the station stopped");

    {
        SCOPED_TRACE("the printer answers within the stop's time");
        PrintRoadResult result;
        bool printed = false, finished = false;
        startPrint(*controller, {a}, result, printed);
        ASSERT_TRUE(waitUntil([&] { return channel.held.size() == 1; }));
        EXPECT_EQ(controller->printsOnRoad(), 1);
        startFinishPrints(*controller, QDeadlineTimer(QDeadlineTimer::Forever), finished);
        QCoreApplication::processEvents();
        EXPECT_FALSE(finished) << "the stop waits for the print";
        channel.held[0].success();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_TRUE(printed);
        EXPECT_EQ(result.sent, 1);
        EXPECT_EQ(record(a).value("last_print_copies", 0), 1);
        EXPECT_FALSE(log.contains(notPrinted));
    }

    controller->dispose();
    create();
    channel.held.clear();
    channel.prints.clear();
    {
        SCOPED_TRACE("the second of three photos is still at the printer when the time runs out");
        PrintRoadResult result;
        bool printed = false, finished = false;
        startPrint(*controller, {a, b, c}, result, printed);
        ASSERT_TRUE(waitUntil([&] { return channel.held.size() == 1; }));
        channel.held[0].success();
        ASSERT_TRUE(waitUntil([&] { return channel.held.size() == 2; }));
        startFinishPrints(*controller, QDeadlineTimer(50), finished);
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_FALSE(log.contains(QStringLiteral("[print] Photo id-a.jpg")));
        for (const char *id : {"id-b.jpg", "id-c.jpg"})
            EXPECT_TRUE(log.contains(QStringLiteral("[print] Photo %1 of event GALA 2026 ").arg(id) + notPrinted)) << id;

        // Nothing more goes out: a new call's photos are named too, and the call on the road
        // ends at its photo in hand (the host answers "SHUTDOWN" as the station goes).
        const PrintRoadResult late = print({c}, 1);
        EXPECT_EQ(late.sent, 0);
        EXPECT_EQ(late.failed, 1);
        EXPECT_EQ(log.lines().filter(QStringLiteral("[print] Photo id-c.jpg")).size(), 2);
        channel.held[1].error(QStringLiteral("SHUTDOWN"), QStringLiteral("The app is shutting down"));
        ASSERT_TRUE(waitUntil([&] { return printed; }));
        EXPECT_EQ(result.sent, 1);
        EXPECT_EQ(result.failed, 2);
        EXPECT_EQ(channel.prints.size(), 2);
        EXPECT_EQ(controller->printsOnRoad(), 0);
    }
}

TEST_F(PrintRoadTest, NoPrinterEmptySizesAndEmptyFiles) {
    // No printer: each photo is reported, nothing reached the printer, so no "Sent".
    controller->selectedPrinter.set(std::nullopt);
    waitSizes();
    setSizes({k4x6}, {k4x6});
    const Photo a = addPhoto(QStringLiteral("a.jpg"), 1200, 1800);
    const Photo b = addPhoto(QStringLiteral("b.jpg"), 1200, 1800);
    const Photo c = addPhoto(QStringLiteral("c.jpg"), 1200, 1800);
    PrintRoadResult result = print({a, b, c}, 1, manual());
    EXPECT_EQ(result.failed, 3);
    EXPECT_EQ(notices, QStringList(3, QStringLiteral("!No printer available. Please select a printer.")));
    EXPECT_TRUE(log.contains(QStringLiteral("[print_controller@print] No target printer available for photo file-a.jpg")));

    // Empty sizes: a manual call says so, an automatic one says nothing.
    controller->selectedPrinter.set(Printer{kPrinter, QStringLiteral("Script"), false, PrinterStatus::connected});
    waitSizes();
    for (const bool isManual : {true, false}) {
        SCOPED_TRACE(isManual);
        notices.clear();
        controller->printSizes.setReady(PrintSizesByMode());
        PrintRoadOptions options;
        options.manual = isManual;
        result = print({a}, 1, options);
        EXPECT_EQ(result.failed, 1);
        EXPECT_EQ(notices, isManual ? QStringList{"!No print sizes available. Check printer configuration."} : QStringList());
    }
    EXPECT_TRUE(channel.prints.isEmpty());

    // A photo sent as it is (already a PNG of the canvas size) that is empty on disk: that
    // photo fails, the next one prints and the notice counts only what was sent.
    setSizes({k4x6}, {k4x6});
    notices.clear();
    Photo empty = addPhoto(QStringLiteral("empty.png"), 1200, 1800, "PNG");
    QFile(*empty.path).resize(0);
    result = print({empty, a}, 1, manual());
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(notices, (QStringList{"!Print failed: Image file is empty (0 bytes). Check disk space.",
                                    "Sent 1 photo to printer"}));
    notices.clear();
    EXPECT_EQ(print({a, b}, 1, manual()).sent, 2);
    EXPECT_EQ(notices, QStringList{"Sent 2 photos to printer"});
}

// A pool routes to a printer the station does not list: logged, and the selected printer
// prints.
class ScriptedJobs : public PrintJobFacility {
public:
    explicit ScriptedJobs(QStringList names) : _names(std::move(names)) {}
    QCoro::Task<std::vector<SystemPrinter>> printers() override {
        std::vector<SystemPrinter> list;
        for (const QString &name : std::as_const(_names))
            list.push_back({name, PrinterStatus::connected});
        co_return list;
    }
    QCoro::Task<int> openJobCount(const QString &) override { co_return 0; }

private:
    QStringList _names;
};

TEST_F(PrintRoadTest, PoolTargetMissingFallsBackToTheSelectedPrinter) {
    pools = await(PrintPoolController::create(db, std::make_shared<ScriptedJobs>(QStringList{QStringLiteral("Ghost")})));
    const QStringList printers{QStringLiteral("Ghost")};
    const QStringList sizes{QStringLiteral("4x6")};
    await(pools->createPool(QStringLiteral("Photos"), printers, sizes, true));
    pools->poolModeEnabled.set(true);
    await(pools->refreshPrinterStates());
    controller->printPoolController = pools.get();
    ASSERT_EQ(pools->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("Ghost")));

    const Photo photo = addPhoto(QStringLiteral("pool.jpg"), 1200, 1800);
    ASSERT_EQ(print({photo}).sent, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintController] Pool printer \"Ghost\" not found in system printers")));
    EXPECT_TRUE(log.contains(QStringLiteral("[print] Pool mode active: true")));
    EXPECT_EQ(channel.prints[0].printer(), kPrinter);
}

// A pool routes each photo to a printer the station lists; the photo is laid out at that
// printer's resolution, asked once per printer, and the selected printer is not asked.
TEST_F(PrintRoadTest, PoolRoutesToAListedPrinterAtItsResolution) {
    const QString fine = QStringLiteral("Fine Printer");
    const QString plain = QStringLiteral("Plain Printer");
    channel.printers = {kPrinter, fine, plain};
    channel.dpi[fine] = QVariantList{600, 600};
    create(); // the printer list now holds the pool printers
    pools = await(PrintPoolController::create(db, std::make_shared<ScriptedJobs>(QStringList{fine, plain})));
    await(pools->createPool(QStringLiteral("Fine"), QStringList{fine}, QStringList{QStringLiteral("4x6")}, false));
    await(pools->createPool(QStringLiteral("Plain"), QStringList{plain}, QStringList{QStringLiteral("6x4")}, false));
    pools->poolModeEnabled.set(true);
    await(pools->refreshPrinterStates());
    controller->printPoolController = pools.get();
    channel.dpiQueries = 0;

    const Photo portrait = addPhoto(QStringLiteral("fine.png"), 2400, 3600, "PNG"); // 4x6 at 600 dpi
    const Photo landscape = addPhoto(QStringLiteral("plain.png"), 1800, 1200, "PNG"); // 6x4 at 300 dpi
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        channel.prints.clear();
        ASSERT_EQ(print({portrait, landscape}, 1, manual()).sent, 2);
        ASSERT_EQ(channel.prints.size(), 2);
        EXPECT_EQ(channel.prints[0].printer(), fine);
        EXPECT_EQ(channel.prints[0].image.size(), QSize(2400, 3600));
        EXPECT_EQ(channel.prints[1].printer(), plain);
        EXPECT_EQ(channel.prints[1].image.size(), QSize(1800, 1200));
        EXPECT_EQ(channel.dpiQueries, 2);
    }
    EXPECT_FALSE(controller->dpiCache.contains(kPrinter));
}

// Right after the selection changes the size list still holds the previous printer's
// sizes while the new one loads, and keeps them when that load fails: neither the road
// nor the diagnostics may use them.
TEST_F(PrintRoadTest, ThePreviousPrintersSizesAreNeverUsed) {
    const QString other = QStringLiteral("Other Printer");
    channel.printers << other;
    channel.failSizes << other;
    const Photo photo = addPhoto(QStringLiteral("a.png"), 1200, 1800, "PNG");
    Photo bare; // no file: the diagnostics read the sizes before they wait for anything
    bare.width = 1200;
    bare.height = 1800;
    controller->selectedPrinter.set(Printer{other, QStringLiteral("Script"), false, PrinterStatus::connected});
    for (const bool loading : {true, false}) {
        SCOPED_TRACE(loading ? "loading" : "failed");
        if (!loading)
            waitSizes();
        ASSERT_EQ(controller->printSizes.isLoading(), loading);
        ASSERT_EQ(controller->printSizes.isFailed(), !loading);
        ASSERT_TRUE(controller->printSizes.value().has_value()); // the previous printer's
        notices.clear();
        auto diagnosing = controller->getDebugPrintInfo(bare, {});
        auto printing = controller->print({photo}, 1, manual());
        ordered_json info = await(std::move(diagnosing));
        const PrintRoadResult result = await(std::move(printing));
        EXPECT_EQ(info["printer"], other.toStdString());
        EXPECT_EQ(info["error"], "No print sizes available");
        EXPECT_EQ(result.sent, 0);
        EXPECT_EQ(notices, QStringList{"!No print sizes available. Check printer configuration."});
    }
    EXPECT_TRUE(channel.prints.isEmpty());
}

// The printer took the photo, then its record could not be written: the photo still counts
// as sent, the failure is logged and the rest of the batch prints.
TEST_F(PrintRoadTest, APrintWhoseRecordCannotBeWrittenStillCountsAsSent) {
    const Photo a = addPhoto(QStringLiteral("a.png"), 1200, 1800, "PNG");
    const Photo b = addPhoto(QStringLiteral("b.png"), 1200, 1800, "PNG");
    // Another connection makes every update of a's record fail, as a broken disk would.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.path().toUtf8().constData(), &raw), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(raw,
                                "CREATE TRIGGER refuse_a BEFORE UPDATE ON \"s:photos\" WHEN OLD.rkey = 'file-a.png' "
                                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;",
                                nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(raw);

    const PrintRoadResult result = print({a, b}, 2, manual());
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(channel.prints.size(), 2);
    EXPECT_EQ(notices, QStringList{"Sent 2 photos to printer"});
    EXPECT_TRUE(log.contains(QStringLiteral("[print_controller@print] Printed, but could not store the last print of file-a.png")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(record(a).contains("last_print_timestamp"));
    EXPECT_EQ(record(b)["last_print_copies"], 2);
    EXPECT_EQ(analyticsEvents(), 4);
    EXPECT_TRUE(leftovers({"a.png", "b.png"}).isEmpty());
}

TEST_F(PrintRoadTest, ResolutionIsAskedOnceAndAZeroAnswerIsNeverCached) {
    const Photo photo = addPhoto(QStringLiteral("dpi.jpg"), 1200, 1800);
    ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
    ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
    EXPECT_EQ(channel.dpiQueries, 1);

    controller->dpiCache.clear();
    channel.dpiQueries = 0;
    channel.dpi[kPrinter] = QVariantList{0, 0};
    notices.clear();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(print({photo}, 1, manual()).failed, 1);
    EXPECT_EQ(channel.dpiQueries, 2);
    EXPECT_EQ(notices, QStringList(2, QStringLiteral("!Print failed: no best matches found")));
}

TEST_F(PrintRoadTest, ExifTurnedPhotoPrintsUpright) {
    // Stored 1800 x 1200 with orientation 6: upright it is 1200 x 1800, a 4x6 portrait.
    const Photo photo = addPhoto(QStringLiteral("phone.jpg"), 1800, 1200, "JPG", 6);
    ASSERT_EQ(print({photo}).sent, 1);
    const PrintCall &call = channel.prints[0];
    EXPECT_EQ(call.orientation(), -1);
    ASSERT_EQ(call.image.size(), QSize(1200, 1800));
    // Orientation 6 turns a quarter clockwise: the stored top-left mark is now top-right.
    EXPECT_TRUE(isMark(call.image.pixel(1195, 20)));
    EXPECT_TRUE(isLight(call.image.pixel(20, 20)));
}

TEST_F(PrintRoadTest, PhotosWithoutAKnownNameAreTurnedUprightByTheirContent) {
    // Upright each photo is the 4x6 canvas exactly, so no centring writes a working file:
    // only the file's content tells the road it is a JPEG that needs its EXIF turn. The
    // host takes pixels as they are stored.
    QImage upright(1200, 1800, QImage::Format_RGB32);
    upright.fill(Qt::white);
    QPainter(&upright).fillRect(0, 0, 120, 180, kMark);
    struct Case {
        int orientation;
        int storedTurn; // degrees clockwise that undo the orientation's turn
        const char *name;
    };
    const Case cases[] = {{3, 180, "phone.bin"}, {6, 270, "phone-6.bin"}, {8, 90, "phone-8"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        channel.prints.clear();
        const QImage stored = upright.transformed(QTransform().rotate(c.storedTurn));
        const QString path = folder + u'/' + QString::fromLatin1(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        stored.save(&buffer, "JPG", 92);
        file.write(sample_photo::withExifOrientation(jpeg, c.orientation));
        file.close();
        Photo photo;
        photo.id = photo.fileId = QString::fromLatin1(c.name);
        photo.eventcode = QStringLiteral("airprint");
        photo.path = path;
        photo.width = stored.width(); // as the file's header says
        photo.height = stored.height();
        photo.source = PhotoSource::external;
        ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
        ASSERT_EQ(channel.prints.size(), 1);
        const QImage &printed = channel.prints[0].image;
        ASSERT_EQ(printed.size(), QSize(1200, 1800));
        EXPECT_TRUE(isMark(printed.pixel(30, 30)));
        EXPECT_TRUE(isLight(printed.pixel(1170, 30)));
        EXPECT_TRUE(isLight(printed.pixel(30, 1770)));
        EXPECT_TRUE(isLight(printed.pixel(1170, 1770)));
        EXPECT_TRUE(log.contains(QStringLiteral("  Converted JPEG to PNG for printing")));
        log.clear();
    }
}

TEST_F(PrintRoadTest, TwoCallsOnOnePhotoUseTheirOwnFiles) {
    const Photo photo = addPhoto(QStringLiteral("shared.jpg"), 1000, 1500);
    const PrintRoadOptions options = manual();
    auto first = controller->print({photo}, 1, options);
    auto second = controller->print({photo}, 1, options);
    const PrintRoadResult a = await(std::move(first));
    const PrintRoadResult b = await(std::move(second));
    EXPECT_EQ(a.sent + b.sent, 2);
    ASSERT_EQ(channel.prints.size(), 2);
    EXPECT_NE(channel.prints[0].path(), channel.prints[1].path());
    for (const PrintCall &call : channel.prints) {
        EXPECT_EQ(call.image.size(), QSize(1200, 1800));
        EXPECT_TRUE(QFileInfo(call.path()).fileName().startsWith(QStringLiteral("centered-shared-")));
    }
    EXPECT_TRUE(leftovers({"shared.jpg"}).isEmpty());
}

TEST_F(PrintRoadTest, MarginsChooseBleedOrPixelAdjustment) {
    setSizes({k4x6}, {k4x6});
    const QString key = recordKey(kPrinter, QStringLiteral("1"), PrintMode::normal);
    Store options = db.store(QStringLiteral("printer-options"));
    struct Case {
        const char *what;
        ordered_json record;
        const char *prefix;
        const char *logLine;
    };
    const Case cases[] = {
        {"bleed", {{"bleed-horizontal", "1.5"}, {"bleed-vertical", "0"}}, "bleed-centered-", "  Bleed applied: H=1.5mm V=0.0mm"},
        {"pixels", {{"scale", "4"}, {"offset-x-px", "2"}}, "adjusted-centered-",
         "  Simple adjustment applied: Scale=4px X=2px Y=nullpx"},
        {"nothing", ordered_json::object(), "centered-", "  Mode: Advanced"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        channel.prints.clear();
        options.put(key, c.record);
        const Photo photo = addPhoto(QStringLiteral("m.jpg"), 1000, 1500);
        ASSERT_EQ(print({photo}, 1, manual()).sent, 1);
        EXPECT_TRUE(QFileInfo(channel.prints[0].path()).fileName().startsWith(QString::fromLatin1(c.prefix)));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(channel.prints[0].image.size(), QSize(1200, 1800));
    }
    // An unreadable millimetre value ends the call.
    options.put(key, ordered_json{{"page-top", "wide"}});
    notices.clear();
    const Photo photo = addPhoto(QStringLiteral("m.jpg"), 1000, 1500);
    EXPECT_EQ(print({photo}, 1, manual()).failed, 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("!Print failed: "))) << notices[0].toStdString();
    EXPECT_TRUE(leftovers({"m.jpg"}).isEmpty());
}

// The working files are written beside the road, not on its way; still each one reaches
// the disk whole and is removed only afterwards, and none outlives the call. Watched with
// inotify: every working file is closed after writing before it is deleted.
TEST_F(PrintRoadTest, EveryWorkingFileIsWrittenBeforeItIsRemoved) {
    db.store(QStringLiteral("printer-options"))
        .put(recordKey(kPrinter, QStringLiteral("1"), PrintMode::normal),
             ordered_json{{"bleed-horizontal", "1"}, {"bleed-vertical", "1"}});
    QrConfig qr = controller->qrConfig.value();
    qr.enabled = true;
    qr.mode = QrMode::always;
    controller->qrConfig.set(qr);
    const Photo photo = addPhoto(QStringLiteral("w.jpg"), 1000, 1500);

    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, folder.toLocal8Bit().constData(), IN_CLOSE_WRITE | IN_DELETE), 0);
    ASSERT_EQ(print({photo}, 1, manual()).sent, 1);

    QMap<QString, QStringList> events; // by name, in order
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (char *at = buffer; at < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            if (event->len)
                events[QString::fromLocal8Bit(event->name)] << (event->mask & IN_DELETE ? "deleted" : "written");
            at += sizeof(inotify_event) + event->len;
        }
    close(fd);

    QStringList prefixes;
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        if (it.key() == QLatin1String("w.jpg"))
            continue;
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value(), (QStringList{"written", "deleted"}));
        prefixes << it.key().left(it.key().indexOf(QLatin1String("w-")));
    }
    prefixes.sort();
    EXPECT_EQ(prefixes, (QStringList{"bleed-centered-", "centered-", "qr-bleed-centered-"}));
    ASSERT_EQ(channel.prints.size(), 1);
    EXPECT_TRUE(QFileInfo(channel.prints[0].path()).fileName().startsWith(QStringLiteral("qr-bleed-centered-w-")));
    EXPECT_EQ(channel.prints[0].image.size(), QSize(1200, 1800));
    EXPECT_TRUE(leftovers({"w.jpg"}).isEmpty());
}

// ---------------------------------------------------------------- diagnostics

TEST_F(PrintRoadTest, DebugPrintInfoExplainsTheMatch) {
    setSizes({k4x6, k6x8}, {k4x6});
    Photo wide;
    wide.width = 1800;
    wide.height = 1200;
    const QMap<QString, QString> overrides{{QStringLiteral("1800x1200"), QStringLiteral("1000x1000:r")}};
    ordered_json info = await(controller->getDebugPrintInfo(wide, overrides));
    EXPECT_EQ(info["printer"], kPrinter.toStdString());
    EXPECT_EQ(info["photo_aspect_ratio"], "1.5000");
    EXPECT_EQ(info["photo_orientation"], "landscape");
    EXPECT_EQ(info["spoof_source"], "Event Override");
    EXPECT_EQ(info["spoof_to"], "1000x1000:r");
    EXPECT_EQ(info["dpi_x"], 300);
    EXPECT_EQ(info["print_mode"], "normal");
    EXPECT_EQ(info["available_sizes"],
              (ordered_json{"4x6 (101.6x152.4mm = 1200x1800px)", "6x8 (152.4x203.2mm = 1800x2400px)"}));
    EXPECT_EQ(info["candidates"], (ordered_json{"1800x1200 (ratio: 1.5000)", "1200x1800 (ratio: 0.6667)"}));
    EXPECT_EQ(info["matched_size"], "4x6");
    EXPECT_EQ(info["matched_size_mm"], "101.6x152.4mm");
    EXPECT_EQ(info["matched_size_px"], "1200x1800px");
    EXPECT_EQ(info["matched_candidate"], "1200x1800");
    EXPECT_TRUE(info["match_score"].is_number_float());
    EXPECT_EQ(info["match_score"], 0.0);
    EXPECT_EQ(info["will_rotate"], true);
    EXPECT_EQ(info["matched_orientation"], "portrait");
    EXPECT_EQ(info["aspect_ratio_diff"], "0.0000");
    EXPECT_FALSE(info.contains("error"));
    EXPECT_EQ(channel.prints.size(), 0);

    Photo strip;
    strip.width = 600;
    strip.height = 1700;
    strip.strip = true;
    info = await(controller->getDebugPrintInfo(strip, {}));
    EXPECT_EQ(info["spoof_source"], "None");
    EXPECT_EQ(info["print_mode"], "strip");
    EXPECT_EQ(info["candidates"].size(), 4u);
    EXPECT_EQ(info["match_score"], 10000);
    EXPECT_TRUE(info["match_score"].is_number_integer());

    // A phone photo stored sideways (EXIF 6) is explained as the road sees it: upright.
    const Photo phone = addPhoto(QStringLiteral("phone.jpg"), 1800, 1200, "JPG", 6);
    info = await(controller->getDebugPrintInfo(phone, {}));
    EXPECT_EQ(info["photo_width"], 1200);
    EXPECT_EQ(info["photo_orientation"], "portrait");
    EXPECT_EQ(info["will_rotate"], false);

    controller->selectedPrinter.set(std::nullopt);
    info = await(controller->getDebugPrintInfo(wide, {}));
    EXPECT_EQ(info["printer"], "No printer selected");
    EXPECT_EQ(info["error"], "No printer selected");
    EXPECT_EQ(info.size(), 8u); // printer, 5 photo entries, spoof source, error
}

} // namespace
