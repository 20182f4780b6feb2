// The photo-source models: times, events and their codes, the login and account, cloud
// collections and photo listings, and the per-event settings.
#include "controllers/photo_controller.h"
#include "models/auth_state.h"
#include "models/cloud_photos_response.h"
#include "models/collection.h"
#include "models/event.h"
#include "models/iso_time.h"
#include "models/photo_settings.h"
#include "models/size_override.h"
#include "platform/clock.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>

using nlohmann::ordered_json;

namespace {

qint64 utcMicros(int y, int mo, int d, int h, int mi, int s, qint64 micros = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch() * 1000 + micros;
}

} // namespace

TEST(IsoTime, ParsesTheFormsTheCloudWritesToTheMicrosecond) {
    struct Case {
        const char *text;
        std::optional<qint64> micros;
    };
    const Case cases[] = {
        {"2024-05-01T12:00:00.123456Z", utcMicros(2024, 5, 1, 12, 0, 0, 123456)},
        {"2024-05-01T12:00:00.123Z", utcMicros(2024, 5, 1, 12, 0, 0, 123000)},
        {"2024-05-01T12:00:00.1234567Z", utcMicros(2024, 5, 1, 12, 0, 0, 123456)},
        {"2024-05-01 12:00:00Z", utcMicros(2024, 5, 1, 12, 0, 0)},
        {"2024-05-01T14:30:00+02:30", utcMicros(2024, 5, 1, 12, 0, 0)},
        {"2024-05-01T10:00:00-0200", utcMicros(2024, 5, 1, 12, 0, 0)},
        {"2024-05-01T12:00Z", utcMicros(2024, 5, 1, 12, 0, 0)},
        {"20240501T120000Z", utcMicros(2024, 5, 1, 12, 0, 0)},
        {"+002024-05-01T12:00:00Z", utcMicros(2024, 5, 1, 12, 0, 0)},
        {"2024-02-30T12:00:00Z", std::nullopt},
        {"2024-05-01T25:00:00Z", std::nullopt},
        {"2024-05-01T12:00:00.Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2024-05-01T12:00:00Zjunk", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(iso_time::parseMicros(QString::fromLatin1(c.text)), c.micros);
    }
    // Without a zone the time is local.
    const qint64 local = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(iso_time::parseMicros(QStringLiteral("2024-05-01T12:00:00")), local);
    EXPECT_EQ(iso_time::parseMicros(QStringLiteral("2024-05-01")),
              QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
}

TEST(IsoTime, FormatsMillisecondsAndKeepsMicrosecondsThatAreThere) {
    EXPECT_EQ(iso_time::formatUtcMicros(utcMicros(2024, 5, 1, 12, 0, 0, 120000)), "2024-05-01T12:00:00.120Z");
    EXPECT_EQ(iso_time::formatUtcMicros(utcMicros(2024, 5, 1, 12, 0, 0, 123456)), "2024-05-01T12:00:00.123456Z");
    EXPECT_EQ(iso_time::formatUtcMicros(utcMicros(2024, 5, 1, 12, 0, 0, 7)), "2024-05-01T12:00:00.000007Z");
    for (const qint64 t : {utcMicros(2024, 5, 1, 12, 0, 0, 123456), utcMicros(1999, 12, 31, 23, 59, 59, 999999)})
        EXPECT_EQ(iso_time::parseMicros(iso_time::formatUtcMicros(t)), t);
}

TEST(EventModel, RecordsCloudItemsAndCodes) {
    ManualClock clock;
    const Event fresh(QStringLiteral("airprint"), QStringLiteral("AirPrint"));
    EXPECT_EQ(fresh.toMap().dump(),
              ordered_json({{"eventcode", "airprint"}, {"name", "AirPrint"}, {"photos", 0}, {"lastPhoto", clock.now().toMSecsSinceEpoch()}})
                  .dump());
    EXPECT_EQ(Event::fromMap(fresh.toMap()), fresh);

    const Event noPhotos = Event::fromMap({{"eventcode", "A"}, {"name", "n"}, {"lastPhoto", 5}});
    EXPECT_EQ(noPhotos.photos, 0);
    EXPECT_THROW(Event::fromMap({{"eventcode", "A"}, {"name", "n"}, {"photos", 1}}), ModelTypeError);
    EXPECT_THROW(Event::fromMap({{"eventcode", 3}, {"name", "n"}, {"lastPhoto", 5}}), ModelTypeError);
    EXPECT_THROW(Event::fromMap({{"eventcode", "A"}, {"name", "n"}, {"lastPhoto", "5"}}), ModelTypeError);

    const Event cloudOnly = Event::fromCloudMap({{"eventcode", "B"}, {"name", "Ball"}});
    EXPECT_EQ(cloudOnly.photos, 0);
    EXPECT_EQ(cloudOnly.lastPhoto.toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch());
    const Event ended = Event::fromCloudMap({{"eventcode", "B"}, {"name", "Ball"}, {"photos_count", 12},
                                             {"end_date", "2024-05-01T12:00:00.000000Z"}});
    EXPECT_EQ(ended.photos, 12);
    EXPECT_EQ(ended.lastPhoto.toMSecsSinceEpoch(), utcMicros(2024, 5, 1, 12, 0, 0) / 1000);
    EXPECT_THROW(Event::fromCloudMap({{"eventcode", "B"}, {"name", "Ball"}, {"end_date", "soon"}}), ModelFormatError);

    EXPECT_THROW(CloudEventResponse::fromMap({{"name", "n"}, {"eventcode", "E"}}), ModelTypeError);
    EXPECT_EQ(CloudEventResponse::fromMap({{"name", "n"}, {"eventcode", "E"}, {"created_at", "x"}}).eventcode, "E");
    EXPECT_EQ(DeviceEventResponse::fromMap({{"name", "n"}, {"code", "E"}, {"timestamp", 17}}).code, "E");
    EXPECT_THROW(DeviceEventResponse::fromMap({{"name", "n"}, {"code", "E"}, {"timestamp", "17"}}), ModelTypeError);
}

TEST(EventModel, OnlyPlainNamesAreEventCodes) {
    for (const char *good : {"PARTY", "gala-2026", "a", "A.b_c-9", "airprint", "x123456789012345678901234567890123456789012345678901234567890abc",
                             "logs2", "my.logs", "airprints"})
        EXPECT_TRUE(isValidEventcode(QString::fromLatin1(good))) << good;
    // Names the station's own entries of its data folder take: its log folder in any case,
    // the phone prints' folder in any other spelling than the station's own event.
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", ".hidden", "-x", "_x", "with space", "tab\t",
                            "CODE\n", "CODE\r\n", "\nCODE",
                            "x1234567890123456789012345678901234567890123456789012345678901234", "caf\xc3\xa9",
                            "logs", "LOGS", "Logs", "AirPrint", "AIRPRINT"})
        EXPECT_FALSE(isValidEventcode(QString::fromUtf8(bad))) << bad;
    // The phone prints' event is the station's own: no capture device, cloud or badge queue
    // names it.
    EXPECT_FALSE(isValidSourceEventcode(QStringLiteral("airprint")));
    EXPECT_FALSE(isValidSourceEventcode(QStringLiteral("logs")));
    EXPECT_TRUE(isValidSourceEventcode(QStringLiteral("PARTY")));
    testing_support::LogCapture log;
    EXPECT_FALSE(acceptEventcode(QStringLiteral("../x\n"), QStringLiteral("a test")));
    EXPECT_TRUE(log.contains(QStringLiteral("[events] Refused event code \"../x\\x0a\" from a test")));
}

TEST(CloudAccount, LoginStateAndUserReadTheirKeysStrictly) {
    const AuthState state = AuthState::fromJson(
        {{"access_token", "t0k"}, {"scopes", {"a", "b"}}, {"expires_at", "2030-01-01T00:00:00.000000Z"}});
    EXPECT_EQ(state.accessToken, "t0k");
    EXPECT_EQ(state.scopes, (QStringList{"a", "b"}));
    EXPECT_EQ(state.expiresAt, utcMicros(2030, 1, 1, 0, 0, 0));
    EXPECT_EQ(AuthState::fromJson(state.toMap()).expiresAt, state.expiresAt);
    const AuthState loose = AuthState::fromJson({{"access_token", nullptr}, {"expires_at", "whenever"}});
    EXPECT_FALSE(loose.accessToken);
    EXPECT_TRUE(loose.scopes.isEmpty());
    EXPECT_FALSE(loose.expiresAt);
    EXPECT_THROW(AuthState::fromJson({{"access_token", 5}}), ModelTypeError);
    EXPECT_THROW(AuthState::fromJson({{"scopes", {1}}}), ModelTypeError);

    const User user = User::fromJson({{"id", 7}, {"name", "Op"}, {"email", "op@x"}, {"features", {{{"name", "f"}}}},
                                      {"created_at", "2024-01-01"}, {"isMasterAdmin", true}, {"phone", nullptr}});
    EXPECT_EQ(user.id, 7);
    EXPECT_EQ(user.name, "Op");
    for (const ordered_json &bad : {ordered_json{{"id", "7"}}, ordered_json{{"vanity", 1.5}},
                                    ordered_json{{"isMasterAdmin", 1}}, ordered_json{{"roles", {1}}},
                                    ordered_json{{"features", {{{"name", 3}}}}}, ordered_json{{"company", false}}})
        EXPECT_THROW(User::fromJson(bad), ModelTypeError) << bad.dump();
}

TEST(CloudCollections, FirstPresentKeyWinsAndKindsAreChecked) {
    const Collection c = Collection::fromJson({{"id", 42}, {"eventcode", "E"}, {"thumb_url", "t"}, {"photoCount", nullptr},
                                               {"photo_count", 3}, {"email", "g@x"}, {"contact_phone", "+1"},
                                               {"created_at", "2024-05-01T12:00:00Z"}, {"type", "guest"}});
    EXPECT_EQ(c.id, "42");
    EXPECT_EQ(c.thumbUrl, "t");
    EXPECT_EQ(c.photoCount, 3);
    EXPECT_EQ(c.contactEmail, "g@x");
    EXPECT_EQ(c.contactPhone, "+1");
    EXPECT_EQ(c.createdAt, utcMicros(2024, 5, 1, 12, 0, 0));
    const Collection bare = Collection::fromJson(ordered_json::object());
    EXPECT_EQ(bare.id, "");
    EXPECT_FALSE(bare.createdAt);
    EXPECT_FALSE(Collection::fromJson({{"createdAt", 5}}).createdAt);
    for (const ordered_json &bad : {ordered_json{{"name", 1}}, ordered_json{{"photoCount", "3"}},
                                    ordered_json{{"thumbPath", 1}}, ordered_json{{"type", true}}, ordered_json(3)})
        EXPECT_THROW(Collection::fromJson(bad), ModelTypeError) << bad.dump();
}

TEST(CloudListing, ItemsAndCollectionIdsReadAsTheSyncExpects) {
    const ordered_json base{{"id", 5}, {"thumbUrl", "t"}, {"imageUrl", "https://c/x.jpg"}, {"updated_at", "u"}};
    const CloudPhoto plain = CloudPhoto::fromJson(base);
    EXPECT_EQ(plain.fileId, "5");
    EXPECT_EQ(plain.imageType, "");
    EXPECT_FALSE(plain.collectionIds);

    struct Case {
        const char *what;
        ordered_json extra;
        std::optional<QStringList> ids;
    };
    const Case cases[] = {
        {"a list of objects and numbers", {{"collections", {{{"id", 9}}, 4, "x"}}}, QStringList{"9", "4", "x"}},
        {"first key wins", {{"photoCollectionId", "p"}, {"collections", {1}}}, QStringList{"p"}},
        {"empty text goes on", {{"photoCollectionId", ""}, {"collection_ids", 12}}, QStringList{"12"}},
        {"null and objects go on", {{"photo_collection_id", nullptr}, {"collectionIds", {{"a", 1}}}, {"collections", "c"}},
         QStringList{"c"}},
        {"nothing usable", {{"collections", true}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ordered_json item = base;
        item.update(c.extra);
        EXPECT_EQ(CloudPhoto::fromJson(item).collectionIds, c.ids);
    }

    ordered_json typed = base;
    typed["imagetype"] = "layout";
    typed["file_id"] = "f-1";
    typed["metadata"] = {{"copies", {"1", "2"}}, {"width", {"600"}}};
    const CloudPhoto full = CloudPhoto::fromJson(typed);
    EXPECT_EQ(full.imageType, "layout");
    EXPECT_EQ(full.fileId, "f-1");
    EXPECT_EQ(full.lastValue("copies"), "2");
    EXPECT_EQ(full.firstValue("width"), "600");

    for (const auto &[key, value] : std::vector<std::pair<std::string, ordered_json>>{
             {"id", "5"}, {"imageUrl", nullptr}, {"updated_at", 3}, {"metadata", {{"copies", "2"}}},
             {"metadata", {{"copies", {2}}}}, {"file_id", 7}}) {
        ordered_json bad = base;
        bad[key] = value;
        EXPECT_THROW(CloudPhoto::fromJson(bad), ModelTypeError) << bad.dump();
    }
    EXPECT_TRUE(CloudPhotosReponse::fromJson({{"data", nullptr}}).data.empty());
    EXPECT_EQ(CloudPhotosReponse::fromJson({{"data", {base, base}}, {"meta", {{"total", 2}, {"path", nullptr}}}}).data.size(), 2u);
    EXPECT_THROW(CloudPhotosReponse::fromJson({{"data", {base}}, {"meta", {{"total", "2"}}}}), ModelTypeError);
    EXPECT_THROW(CloudPhotosReponse::fromJson({{"data", {base, {{"id", 1}}}}}), ModelTypeError);
}

TEST(PhotoSettings, AutoprintConfigReadsOldAndOddRecords) {
    const QSet<QString> all{"photo", "ai-photo", "layout"};
    struct Case {
        const char *what;
        std::optional<ordered_json> record;
        QSet<QString> types;
        qint64 copies;
    };
    const Case cases[] = {
        {"no record", std::nullopt, all, 0},
        {"older key copies", ordered_json{{"copies", 2}}, all, 2},
        {"unknown types dropped", ordered_json{{"enabledTypes", {"photo", "video", 3}}}, QSet<QString>{"photo"}, 0},
        {"empty list prints nothing", ordered_json{{"enabledTypes", ordered_json::array()}}, QSet<QString>{}, 0},
        {"not a list means all", ordered_json{{"enabledTypes", "photo"}}, all, 0},
        {"negative becomes 0", ordered_json{{"additionalCopies", -1}}, all, 0},
        {"real truncated", ordered_json{{"additionalCopies", 2.9}}, all, 2},
        {"text counts 0", ordered_json{{"additionalCopies", "3"}}, all, 0},
        {"null falls back to copies", ordered_json{{"additionalCopies", nullptr}, {"copies", 4}}, all, 4},
        // A photo's copies are added to it: a stored giant must not overflow the sum.
        {"largest integer capped", ordered_json{{"additionalCopies", std::numeric_limits<qint64>::max()}}, all, 999},
        {"huge real capped", ordered_json{{"additionalCopies", 1e300}}, all, 999},
        {"older key capped too", ordered_json{{"copies", 1000}}, all, 999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CloudAutoprintConfig config = CloudAutoprintConfig::fromMap(c.record);
        EXPECT_EQ(config.enabledTypes, c.types);
        EXPECT_EQ(config.additionalCopies, c.copies);
    }
    const CloudAutoprintConfig config({"layout", "photo"}, 2);
    EXPECT_EQ(config.toMap().dump(), R"({"enabledTypes":["photo","layout"],"additionalCopies":2})");
    EXPECT_EQ(CloudAutoprintConfig::fromMap(config.toMap()), config);
    EXPECT_EQ(qHash(config), qHash(CloudAutoprintConfig({"photo", "layout"}, 2)));
    EXPECT_EQ(config.toString(), "CloudAutoprintConfig(enabledTypes: {photo, layout}, additionalCopies: 2)");

    EXPECT_EQ(autoDeleteIntervalFromName("threeDays"), AutoDeleteInterval::threeDays);
    EXPECT_EQ(autoDeleteIntervalFromName("fortnight"), AutoDeleteInterval::oneWeek);
    EXPECT_EQ(autoDeleteIntervalDisplayName(AutoDeleteInterval::oneMonth), "1 Month");
    EXPECT_EQ(autoDeleteIntervalSeconds(AutoDeleteInterval::oneMonth), 2'592'000);
    EXPECT_EQ(toString(AutoDeleteInterval::never), "AutoDeleteInterval.never");
    EXPECT_EQ(toString(CloudSyncMode::aiOnly), "CloudSyncMode.aiOnly");
}

// The one rule of every automatic print (cloud, capture device, badge queue): the photo's
// own copies plus the event's additional ones, within 1 and the print job's bound. The rows
// are where the sources' own versions of it once parted ways.
TEST(PhotoSettings, AutoPrintCopiesAreOneRuleForEverySource) {
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    struct Case {
        const char *what;
        qint64 own;
        qint64 additional;
        qint64 asked;
        int copies;
    };
    const Case cases[] = {
        {"own copies alone", 2, 0, 2, 2},
        {"own plus additional", 2, 1, 3, 3},
        {"none asked prints nothing", 0, 0, 0, 0},
        {"additional alone prints", 0, 2, 2, 2},
        // A negative count asks for none: it takes nothing from the additional copies.
        {"negative own reads as none", -3, 2, 2, 2},
        {"negative own alone prints nothing", -3, 0, 0, 0},
        {"negative additional reads as none", 2, -5, 2, 2},
        {"exactly the bound", kMaxPrintCopies - 1, 1, kMaxPrintCopies, kMaxPrintCopies},
        {"sum over the bound", kMaxPrintCopies, 1, kMaxPrintCopies + 1, kMaxPrintCopies},
        // Over the bound the additional copies still count toward what was asked (the
        // capture-device version dropped them, the cloud's clamped the own count first).
        {"own over the bound", 5000, 2, 5002, kMaxPrintCopies},
        {"largest count does not overflow", kLargest, 3, kLargest, kMaxPrintCopies},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AutoPrintCopies result = autoPrintCopies(c.own, c.additional);
        EXPECT_EQ(result.asked, c.asked);
        EXPECT_EQ(result.copies, c.copies);
        EXPECT_EQ(result.prints(), c.copies >= 1);
        EXPECT_EQ(result.capped(), c.asked > c.copies);
    }
    // A record keeps its own copies as the rule counts them (a badge's, a device's, the cloud's).
    EXPECT_EQ(autoPrintCopies(5000).copies, kMaxPrintCopies);
    EXPECT_EQ(autoPrintCopies(-3).copies, 0);
}

TEST(PhotoSettings, SizeTexts) {
    for (const char *good : {"1200x1800", "1200x1800:r", "1x1"})
        EXPECT_TRUE(PhotoController::_isValidSizeFormat(QString::fromLatin1(good))) << good;
    for (const char *bad : {"1200x1800x2", "0x100", "-5x100", "1200", "axb", "1200x", "x1800", "1200x1800:rr"})
        EXPECT_FALSE(PhotoController::_isValidSizeFormat(QString::fromLatin1(bad))) << bad;
}

// The one reading of "WxH[:r]" that the format check, the print road and the dialogs share.
TEST(PhotoSettings, SizeOverrideReadsAndWritesOneForm) {
    struct Case {
        const char *text;
        std::optional<SizeOverride> size;
        const char *written; // text() of what was read
    };
    const Case cases[] = {
        {"1200x1800", SizeOverride{1200, 1800, false}, "1200x1800"},
        {"1800x1200:r", SizeOverride{1800, 1200, true}, "1800x1200:r"},
        {"01800x0001200", SizeOverride{1800, 1200, false}, "1800x1200"}, // stored without leading zeros
        {"2147483647x1", SizeOverride{2147483647, 1, false}, "2147483647x1"},
        {"2147483648x1", std::nullopt, ""}, // past any pixel count the road can match
        {"0x1200", std::nullopt, ""},
        {"1200x-1", std::nullopt, ""},
        {"1200X1800", std::nullopt, ""},
        {"1200x1800x2", std::nullopt, ""},
        {"1200x1800:r:r", std::nullopt, ""},
        {":r", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<SizeOverride> size = SizeOverride::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(PhotoController::_isValidSizeFormat(QString::fromLatin1(c.text)), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->text(), QString::fromLatin1(c.written));
        }
    }
}
