// The settings page: its rules as tables, and its flows through the page backend over a
// started station (real stores, the fake cloud on loopback for the account resets).
#include "station.h"

#include "fake_cloud.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "ui/app_fonts.h"
#include "ui/settings/settings_page_backend.h"
#include "ui/settings/settings_page_dialogs.h"
#include "ui/settings/settings_page_rules.h"
#include "ui/settings/qr_placement_editor.h"

#include "images/image_test_util.h"

#include "support/test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace screens_test;
using namespace settings_page;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// Each case feeds a fresh VersionTapCounter one tap per entry of kinds and checks the outcome kind
// and the remaining count after every tap. The first tap of a series gives nothing, taps two to
// four give hints counting 3, 2 and 1, and the fifth toggles. For example, gaps of 100, 2001 and
// 100 ms yield nothing, hint 3, nothing again (the 2001 ms gap is over two seconds and restarts
// the series), then hint 3.
TEST(SettingsRules, TapsWithinTwoSecondsMakeASeriesAndTheFifthSwitches) {
    struct Case {
        const char *name;
        std::vector<qint64> gapsMs; // before each tap after the first
        std::vector<VersionTapCounter::Outcome::Kind> kinds;
        std::vector<int> remaining;
    };
    using K = VersionTapCounter::Outcome;
    const Case cases[] = {
        {"five quick taps", {500, 500, 500, 500}, {K::nothing, K::hint, K::hint, K::hint, K::toggle}, {0, 3, 2, 1, 0}},
        {"exactly 2000 ms keeps the series", {2000, 2000, 2000, 2000},
         {K::nothing, K::hint, K::hint, K::hint, K::toggle}, {0, 3, 2, 1, 0}},
        {"2001 ms starts again", {100, 2001, 100}, {K::nothing, K::hint, K::nothing, K::hint}, {0, 3, 0, 3}},
        {"a new series after the switch", {100, 100, 100, 100, 100, 100},
         {K::nothing, K::hint, K::hint, K::hint, K::toggle, K::nothing, K::hint}, {0, 3, 2, 1, 0, 0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VersionTapCounter counter;
        // The start instant is fixed in UTC, so only the gaps between taps matter, not the
        // machine's zone or the real time.
        QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            // The first tap uses the start instant as it is, so gapsMs[i - 1] is the spacing added
            // before tap i and gapsMs has one entry fewer than kinds.
            if (i > 0)
                now = now.addMSecs(c.gapsMs[i - 1]);
            const VersionTapCounter::Outcome outcome = counter.tap(now);
            EXPECT_EQ(outcome.kind, c.kinds[i]) << "tap " << i + 1;
            EXPECT_EQ(outcome.remaining, c.remaining[i]) << "tap " << i + 1;
        }
    }
    // The hint keeps the word "taps" even when one is left, and the second argument chooses
    // "disable" over "enable" for when debug mode is already on.
    EXPECT_EQ(tapHintText(3, false), QStringLiteral("3 more taps to enable debug mode"));
    EXPECT_EQ(tapHintText(1, true), QStringLiteral("1 more taps to disable debug mode"));
}

TEST(SettingsRules, UpdateZoneClockAndPlacementTexts) {
    const QString current = currentVersion(QStringLiteral("2.3.1"), QStringLiteral("45"));
    EXPECT_EQ(current, QStringLiteral("2.3.1.45"));
    EXPECT_EQ(versionText(QStringLiteral("2.3.1"), QStringLiteral("45")), QStringLiteral("2.3.1 (Build 45)"));
    // Each pair is a remote version and the expected button text. No remote version, or one equal
    // to the current one, gives no text. Any other value offers an update, whether it is newer,
    // older or shorter.
    const std::pair<std::optional<QString>, std::optional<QString>> updates[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("2.3.1.45"), std::nullopt},
        {QStringLiteral("2.3.1.46"), QStringLiteral("Update available (v2.3.1.46)")},
        {QStringLiteral("2.3.0.9"), QStringLiteral("Update available (v2.3.0.9)")}, // older counts too
        {QStringLiteral("2.3.1"), QStringLiteral("Update available (v2.3.1)")},
    };
    for (const auto &[remote, expected] : updates)
        EXPECT_EQ(updateButtonText(remote, current), expected) << remote.value_or("absent").toStdString();

    // Offsets are in seconds: 5 * 3600 + 1800 = 19800 gives UTC+05:30. Negative offsets keep
    // two-digit hours and minutes after the minus sign, and zero is written with a plus.
    const std::pair<int, const char *> zones[] = {
        {5 * 3600 + 1800, "UTC+05:30"}, {-(3 * 3600 + 1800), "UTC-03:30"}, {0, "UTC+00:00"}, {-12 * 3600, "UTC-12:00"}};
    for (const auto &[offset, label] : zones)
        EXPECT_EQ(zoneLabel(offset), QString::fromLatin1(label)) << offset;

    // 23:45:09 UTC shifted by +05:30 crosses midnight to 05:15:09 on the 8th, and shifted by
    // -03:30 it gives 20:15:09 on the 7th, so the line shows both dates and the local offset.
    const QDateTime utc(QDate(2026, 3, 7), QTime(23, 45, 9), QTimeZone::utc());
    EXPECT_EQ(clockLine(utc.toOffsetFromUtc(5 * 3600 + 1800)),
              QStringLiteral("UTC  2026-03-07 23:45:09    \u2022    Local  2026-03-08 05:15:09 UTC+05:30"));
    EXPECT_EQ(clockLine(utc.toOffsetFromUtc(-(3 * 3600 + 1800))),
              QStringLiteral("UTC  2026-03-07 23:45:09    \u2022    Local  2026-03-07 20:15:09 UTC-03:30"));

    // A count of zero names the corner preset; one and more switch between "size" and "sizes".
    EXPECT_EQ(placementSummary(0), QStringLiteral("Bottom-right corner preset on every size"));
    EXPECT_EQ(placementSummary(1), QStringLiteral("1 size customized"));
    EXPECT_EQ(placementSummary(3), QStringLiteral("3 sizes customized"));
}

// The clock line uses the tabular-figures family at 13 px. The test fails first if Qt does not
// resolve that family, then compares each digit's advance with that of '0', so the clock text
// keeps its width as the digits change.
TEST(SettingsRules, TheClockFontHasDigitsOfOneWidth) {
    QFont font(AppFonts::tabularFigures());
    font.setPixelSize(13);
    EXPECT_EQ(QFontInfo(font).family(), AppFonts::tabularFigures()) << "fonts-liberation is not installed";
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
}

// A remote configuration of our own: config/config.json in a folder that stands for the
// content server's answer.
class RemoteValues {
public:
    // Writes the values as compact JSON into config/config.json under a temporary folder. The
    // folder is handed to a station as its assets folder, so the page reads these as the remote
    // values. Whether the open and the write succeed is not checked.
    explicit RemoteValues(const nlohmann::ordered_json &values) {
        QDir().mkpath(_dir.path() + QStringLiteral("/config"));
        QFile file(_dir.path() + QStringLiteral("/config/config.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(values.dump()));
    }
    QString folder() const { return _dir.path(); }

private:
    // QTemporaryDir deletes the folder and its file when this object is destroyed.
    QTemporaryDir _dir;
};

// Builds a page backend on the station's scope. setScope comes before componentComplete, so the
// page has its scope when it finishes starting up, as it would after a QML engine set its
// properties.
std::unique_ptr<SettingsPageBackend> openPage(Station &station) {
    auto page = std::make_unique<SettingsPageBackend>();
    page->setScope(station.scope.get());
    page->componentComplete();
    return page;
}

TEST(SettingsPage, FiveTapsSwitchDebugModeWithHintsThatReplaceEachOther) {
    Station station;
    // The manual clock drives the time the tap counter sees: each tap below comes 700 ms after the
    // last, well inside a two-second series.
    ManualClock clock;
    auto page = openPage(station);
    NoticeCenter &notices = *station.scope->notices();
    // A toast and an older snack bar are shown first, so the test can check that hints replace
    // snack bars but leave toasts alone.
    const int toast = notices.showToast(NoticeCenter::Success, QStringLiteral("'iPad' connected"));
    notices.showSnackBar(QStringLiteral("An older notice"));
    ASSERT_FALSE(page->debugMode());

    QStringList hints;
    // After each tap the snack bar on show is recorded as "message/durationMs"; hints last 800 ms.
    for (int tap = 1; tap <= 5; ++tap) {
        clock.advanceMs(700);
        page->tapVersion();
        const QVariantMap shown = notices.snackBar();
        hints << shown.value(QStringLiteral("message")).toString() + QLatin1Char('/') +
                     QString::number(shown.value(QStringLiteral("durationMs")).toInt());
    }
    // The first tap shows nothing (the older notice stays); each hint clears what was shown
    // or queued; the switch's notice waits behind the last hint.
    EXPECT_EQ(hints, (QStringList{"An older notice/4000", "3 more taps to enable debug mode/800",
                                  "2 more taps to enable debug mode/800", "1 more taps to enable debug mode/800",
                                  "1 more taps to enable debug mode/800"}));
    // The fifth tap's notice waits behind the last hint. That is why the fifth entry above still
    // shows hint 1 and one snack bar is queued. Hiding the hint brings up "Debug mode enabled" for
    // 2000 ms.
    EXPECT_EQ(notices.queuedSnackBars(), 1);
    notices.hideSnackBar();
    EXPECT_EQ(notices.snackBar().value(QStringLiteral("message")), QVariant(QStringLiteral("Debug mode enabled")));
    EXPECT_EQ(notices.snackBar().value(QStringLiteral("durationMs")), QVariant(2000));
    EXPECT_TRUE(page->debugMode());
    // The page's switch reaches the print controller's debugMode reactive, not only the page's own
    // property.
    EXPECT_TRUE(station.print().debugMode.value());
    // The device toast is not a snack bar: it stays.
    ASSERT_EQ(notices.toastModel().rowCount(), 1);
    EXPECT_EQ(notices.toastModel().rows().front().id, toast);

    // A pause of more than 2 s starts again; five more switch it back off.
    clock.advanceMs(2001);
    // After the 2001 ms pause this tap is the first of a new series. The drain empties whatever it
    // left, so only the notices of the next four taps are counted.
    page->tapVersion();
    drainSnackBars(notices);
    // Gaps of exactly 2000 ms still count as one series. The drain returns only the last hint and
    // the switch notice, because each hint cleared the ones before it.
    for (int tap = 2; tap <= 5; ++tap) {
        clock.advanceMs(2000);
        page->tapVersion();
    }
    EXPECT_EQ(drainSnackBars(notices), (QStringList{"1 more taps to disable debug mode", "Debug mode disabled"}));
    EXPECT_FALSE(station.print().debugMode.value());
}

TEST(SettingsPage, CardsReplaceTheConfigurationByCopiesAndPlacementAnswersAreApplied) {
    Station station;
    auto page = openPage(station);
    PrintController &print = station.print();
    EXPECT_EQ(page->autoDeleteIndex(), 3); // one week when nothing is stored
    page->setAutoDeleteIndex(0);
    EXPECT_EQ(station.photos().autoDeleteInterval.value(), AutoDeleteInterval::never);
    page->setAutoDeleteIndex(7); // no such entry: nothing changes
    EXPECT_EQ(station.photos().autoDeleteInterval.value(), AutoDeleteInterval::never);
    station.photos().autoDeleteInterval.set(AutoDeleteInterval::oneMonth); // changed elsewhere
    // The index follows the reactive when it is changed outside the page: oneMonth maps to index
    // 4.
    EXPECT_EQ(page->autoDeleteIndex(), 4);

    // One customized placement, "5x7" anchored top-left, is set straight on the controller with QR
    // codes enabled.
    QrPlacement corner = QrPlacement::defaults();
    corner.anchor = QStringLiteral("topLeft");
    print.qrConfig.set(QrConfig().copyWith({.enabled = true, .placements = QrPlacements{{"5x7", corner}}}));
    // Index 1 of the link types is the event gallery and index 1 of the modes is ask, as the
    // checks on the kept configuration below confirm.
    page->setQrLinkTypeIndex(1);
    page->setQrModeIndex(1);
    EXPECT_EQ(page->qrLinkLine(), QStringLiteral("The full event gallery"));
    EXPECT_EQ(page->qrModeLine(),
              QStringLiteral("Ask on each manual print. Autoprint skips the QR; kiosk always includes it."));
    EXPECT_EQ(page->placementSummary(), QStringLiteral("1 size customized"));
    // Off keeps the link, the mode and the placements; on shows them unchanged.
    page->setQrEnabled(false);
    // Switching off and on again must not reset the other fields: link type, mode and the single
    // placement are checked unchanged.
    page->setQrEnabled(true);
    const QrConfig kept = print.qrConfig.value();
    EXPECT_EQ(kept.linkType, QrLinkType::eventGallery);
    EXPECT_EQ(kept.mode, QrMode::ask);
    ASSERT_EQ(kept.placements.size(), 1u);
    // A negative mode index is ignored, and the mode stays ask.
    page->setQrModeIndex(-1);
    EXPECT_EQ(print.qrConfig.value().mode, QrMode::ask);

    // The editor closed or cancelled changes nothing.
    DialogService &dialogs = station.dialogs();
    // The scripted answer is an empty QVariant, which is how a closed or cancelled editor answers.
    dialogs.script(settings_dialogs::qrPlacement, QVariant());
    await(page->customizePlacementFlow());
    EXPECT_EQ(print.qrConfig.value().placements.size(), 1u);
    // A map replaces the placements of the configuration as it is by then; keys it had keep
    // their place.
    QrPlacement free = QrPlacement::defaults();
    free.x = 0.25;
    free.y = 0.75;
    // Turns a placement into a QVariantMap by way of JSON text, the shape the editor's answer
    // carries for each size.
    const auto map = [](const QrPlacement &p) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(p.toMap().dump())).object().toVariantMap();
    };
    int request = 0;
    // Records the id of the editor request, so the test can answer it by hand after changing the
    // configuration while the flow is suspended.
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { request = id; });
    QCoro::Task<void> editing = page->customizePlacementFlow();
    // The request id is already set when the task is returned, so the flow opened the dialog
    // before its first suspension.
    ASSERT_NE(request, 0);
    page->setQrEnabled(false); // changed while the editor is open
    // The answer is a QVariantMap, which is ordered by key: "4x6", "5x7", "8x10".
    dialogs.complete(request, QVariantMap{{"4x6", map(free)}, {"5x7", map(corner)}, {"8x10", map(QrPlacement::defaults())}});
    await(std::move(editing));
    const QrConfig edited = print.qrConfig.value();
    // The answer is merged into the configuration as it is after the dialog closes, so
    // enabled=false, set meanwhile, survives. "5x7" keeps its first place and its top-left anchor,
    // and the new keys follow in the answer's order.
    EXPECT_FALSE(edited.enabled);
    ASSERT_EQ(edited.placements.size(), 3u);
    EXPECT_EQ(edited.placements[0].first, QStringLiteral("5x7"));
    EXPECT_EQ(edited.placements[0].second.anchor, QStringLiteral("topLeft"));
    EXPECT_EQ(edited.placements[1].first, QStringLiteral("4x6"));
    EXPECT_TRUE(edited.placements[1].second.isFreeform());
    EXPECT_EQ(edited.placements[2].first, QStringLiteral("8x10"));
    EXPECT_EQ(page->placementSummary(), QStringLiteral("3 sizes customized"));
}

TEST(SettingsPage, PlacementsThatCannotBeReadAreNeverOfferedAsNone) {
    Station station;
    auto page = openPage(station);
    // Stored by another version: a size fraction as text. The station runs on the defaults.
    const ordered_json stored = ordered_json::parse(
        R"({"enabled":true,"placements":{"4x6":{"anchor":"topLeft","sizeFraction":"big"}}})");
    // The JSON is put straight into the print settings store under "qrConfig". Its sizeFraction is
    // text, which cannot be read as a placement.
    station.database().store(PrintController::settingsStoreName).put(QStringLiteral("qrConfig"), stored);
    int requests = 0;
    QObject::connect(&station.dialogs(), &DialogService::requested, [&] { ++requests; });
    // With placements that cannot be read, the flow asks for no editor and shows exactly one snack
    // bar explaining why.
    await(page->customizePlacementFlow());
    EXPECT_EQ(requests, 0) << "no editor on an empty map";
    const QStringList notices = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("The stored QR placements could not be read: "))) << notices[0].toStdString();
    // The stored value is untouched: the flow does not overwrite it with the defaults the station
    // runs on.
    EXPECT_EQ(station.database().store(PrintController::settingsStoreName).get(QStringLiteral("qrConfig")), stored);

    // An editor handed placements it cannot read shows none and answers nothing on "Save".
    QrPlacementEditorBackend editor;
    // The editor's arguments hold a list of maps, each with a "key" and a "placement"; here the
    // placement again has a text sizeFraction.
    editor.setArguments({{QStringLiteral("placements"),
                          QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("4x6")},
                                                   {QStringLiteral("placement"),
                                                    QVariantMap{{QStringLiteral("sizeFraction"), QStringLiteral("big")}}}}}}});
    EXPECT_FALSE(editor.readable());
    EXPECT_TRUE(editor.customizedKeys().isEmpty());
    // placementsFromAnswer gives no value for the unreadable editor's result, so a "Save" from it
    // would change nothing.
    EXPECT_FALSE(settings_dialogs::placementsFromAnswer(editor.result(), {}).has_value());
    // Readable ones again: it edits and answers them.
    editor.setPlacements({{QStringLiteral("4x6"), QrPlacement::defaults()}});
    EXPECT_TRUE(editor.readable());
    EXPECT_EQ(editor.result().toList().size(), 1);
}

TEST(SettingsPage, APlacementSavedInTheEditorMovesTheCodeOnThePrint) {
    Station station;
    PrintController &print = station.print();
    // QR codes are enabled with mode always before the page opens, so the print below includes a
    // code without asking.
    print.qrConfig.set(QrConfig().copyWith({.enabled = true, .mode = QrMode::always}));
    auto page = openPage(station);

    // "Customize": the editor opens on the stored placements; the code goes top-left on
    // "4×6 portrait", the key a 6x4 photo on 4x6 media is printed under.
    int request = 0;
    QVariantMap arguments;
    // Captures both the id and the arguments of the editor request, so a real
    // QrPlacementEditorBackend can be fed the same arguments and its result sent back as the
    // answer.
    QObject::connect(&station.dialogs(), &DialogService::requested,
                     [&](int id, const QString &, const QVariantMap &args) {
                         request = id;
                         arguments = args;
                     });
    QCoro::Task<void> editing = page->customizePlacementFlow();
    ASSERT_NE(request, 0);
    QrPlacementEditorBackend editor;
    editor.setArguments(arguments);
    // Size index 1 is checked to carry the key "4x6", under which a 6x4 photo on 4x6 media is
    // placed.
    editor.selectSize(1);
    ASSERT_EQ(editor.sizes()[1].toMap().value("key").toString(), QStringLiteral("4x6"));
    editor.snapTo(QStringLiteral("topLeft"));
    station.dialogs().complete(request, editor.result());
    await(std::move(editing));
    ASSERT_EQ(print.qrConfig.value().placements.size(), 1u);
    // placementFor("4x6") returns the saved top-left anchor, and enabled is kept from before the
    // editor opened.
    EXPECT_EQ(print.qrConfig.value().placementFor(QStringLiteral("4x6")).anchor, QStringLiteral("topLeft"));
    EXPECT_TRUE(print.qrConfig.value().enabled);

    // A 6x4 photo through the print road, QR codes on.
    const Photo wide = station.addPhoto(QStringLiteral("EV"), QStringLiteral("wide"), 1800, 1200, QColor(90, 140, 200));
    const std::vector<Photo> photos{wide};
    // Prints one copy. The station records each sent page, so its image can be examined.
    const PrintRoadResult result = await(print.print(photos, 1));
    ASSERT_EQ(result.sent, 1);
    ASSERT_EQ(station.prints.size(), 1);
    const QImage page1 = station.prints[0].image;
    ASSERT_FALSE(page1.isNull());
    // Cuts one quarter of the page image, encodes it as PNG and returns the QR codes decoded from
    // it.
    const auto quarter = [&](bool right, bool bottom) {
        const QImage part = page1.copy(right ? page1.width() / 2 : 0, bottom ? page1.height() / 2 : 0,
                                       page1.width() / 2, page1.height() / 2);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        part.save(&buffer, "PNG");
        return image_test::decodeQr(png);
    };
    // One code in the top-left quarter and none in the bottom-right one show that the saved anchor
    // moved the code away from the corner preset.
    EXPECT_EQ(quarter(false, false).size(), 1);
    EXPECT_TRUE(quarter(true, true).isEmpty());
}

// Each case writes its own remote values and starts a station on them, with the launcher working
// or failing. It then compares the URLs handed to the launcher by the help link and by the update
// button, the update text and the snack bars shown.
TEST(SettingsPage, LinksOpenOnlyWebAddressesAndReportOnlyLauncherErrors) {
    struct Case {
        const char *name;
        nlohmann::ordered_json remote;
        bool launcherWorks;
        QStringList helpOpens;   // what the help link hands to the launcher
        QStringList updateOpens; // what the update button hands to it
        QString updateText;
        QStringList notices;
    };
    // The built-in guide address is what the help link opens whenever the remote one is absent or
    // not a web address.
    const QString builtIn = QString::fromLatin1(remote_defaults::setupGuideUrl);
    // A remote currentAppVersion equal to this gives no update text, as in the "not web addresses"
    // case.
    const QString current = AppScope::appVersion();
    // "launcher error" has no remote guide, so help falls back to the built-in one, and each
    // failed launch adds one "Could not open link". "not web addresses" gives a file and a script
    // URL: help falls back and the update button opens nothing. Numbers and null count as absent.
    const Case cases[] = {
        {"web addresses", {{"setupGuideUrl", "https://help.example.com/guide"}, {"updateUrl", "https://example.com/get"},
                           {"currentAppVersion", "9.9.9.9"}},
         true, {"https://help.example.com/guide"}, {"https://example.com/get"}, "Update available (v9.9.9.9)", {}},
        {"launcher error", {{"updateUrl", "https://example.com/get"}, {"currentAppVersion", "1.0.0.0"}},
         false, {builtIn}, {"https://example.com/get"}, "Update available (v1.0.0.0)",
         {"Could not open link", "Could not open link"}},
        {"not web addresses", {{"setupGuideUrl", "file:///etc/passwd"}, {"updateUrl", "javascript:alert(1)"},
                               {"currentAppVersion", current.toStdString()}},
         true, {builtIn}, {}, "", {}},
        {"absent or not a text", {{"setupGuideUrl", 42}, {"updateUrl", nullptr}, {"currentAppVersion", 3}},
         true, {builtIn}, {}, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RemoteValues remote(c.remote);
        StationOptions options;
        options.assetsFolder = remote.folder();
        Station station(options);
        // With a failing launcher the URL is still recorded in launched, since the "launcher
        // error" case expects both the URL and the notice.
        station.launcherWorks = c.launcherWorks;
        auto page = openPage(station);
        EXPECT_EQ(page->updateText(), c.updateText);
        page->openHelpLink();
        QStringList opened;
        for (const QUrl &url : station.launched)
            opened << url.toString();
        EXPECT_EQ(opened, c.helpOpens);
        // Cleared between the two links, so each list holds only its own launch.
        station.launched.clear();
        page->openUpdate();
        opened.clear();
        for (const QUrl &url : station.launched)
            opened << url.toString();
        EXPECT_EQ(opened, c.updateOpens);
        EXPECT_EQ(drainSnackBars(*station.scope->notices()), c.notices);
    }

    // The data folder opens as a file address; only a launcher error is reported.
    Station station;
    auto page = openPage(station);
    page->openPhotosDirectory();
    ASSERT_EQ(station.launched.size(), 1);
    // The data folder is handed over as a local file URL, not filtered like the web links.
    EXPECT_EQ(station.launched[0], QUrl::fromLocalFile(station.scope->directory()));
    EXPECT_TRUE(drainSnackBars(*station.scope->notices()).isEmpty());
    station.launcherWorks = false;
    page->openPhotosDirectory();
    // Only the launcher's failure produces a notice, and its text differs from the one for links.
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Could not open folder"});
}

TEST(SettingsPage, TheClockTicksWhileThePageIsThere) {
    Station station;
    // The manual clock starts at a fixed instant, so the first clock line is known exactly.
    ManualClock clock(QDateTime(QDate(2026, 3, 7), QTime(23, 45, 9), QTimeZone::utc()));
    auto page = std::make_unique<SettingsPageBackend>();
    // The interval is set before the page is completed, a step openPage has no place for. With 20
    // ms, a tick after the one-second advance comes soon enough for waitUntil.
    page->timing.clockIntervalMs = 20;
    page->setScope(station.scope.get());
    page->componentComplete();
    EXPECT_TRUE(page->clockText().startsWith(QStringLiteral("UTC  2026-03-07 23:45:09    \u2022    Local  ")));
    clock.advanceMs(1000);
    // The text moves to :10 only when the page's timer fires after the manual clock has advanced,
    // so this shows the clock keeps ticking.
    ASSERT_TRUE(waitUntil([&] { return page->clockText().startsWith(QStringLiteral("UTC  2026-03-07 23:45:10")); }));
}

// ---- Resets, with the fake cloud ----

class AccountResets : public ::testing::Test {
protected:
    // The fake cloud gets one account, and each test logs in with it as it needs.
    AccountResets() { cloud.addAccount(QStringLiteral("op@example.com"), QStringLiteral("s3cret pass")); }

    // An ASSERT that fails here returns only from this helper, not from the calling test.
    void logIn(Station &station) {
        const std::optional<QString> failure =
            await(station.api().login(QStringLiteral("op@example.com"), QStringLiteral("s3cret pass")));
        ASSERT_FALSE(failure.has_value()) << failure->toStdString();
        ASSERT_TRUE(station.api().authState.value().has_value());
    }
    // A station whose cloud is the fake one.
    StationOptions cloudStation() const {
        StationOptions options;
        options.apiUrl = cloud.url();
        return options;
    }
    // `session` becomes the Reset Velloway dialog's id when it opens.
    static void noteResetSession(DialogService &dialogs, int &session) {
        QObject::connect(&dialogs, &DialogService::requested, [&session](int id, const QString &kind, const QVariantMap &) {
            if (kind == settings_dialogs::clearAppData)
                session = id;
        });
    }

    // The cloud cannot be reached for the logout: the connection drops without an answer.
    void failLogout() {
        // The fault drops the connection on the logout route. The tests call clearFaults before a
        // logout is meant to succeed.
        fake_cloud::FaultSpec fault;
        fault.kind = fake_cloud::Fault::drop;
        fault.times = -1;
        cloud.setRouteFault("/api/v5/devices/logout", fault);
    }

    fake_cloud::FakeCloud cloud;
};

TEST_F(AccountResets, ResetAccountLogsOutAndReportsAFailedLogout) {
    Station station(cloudStation());
    auto page = openPage(station);
    DialogService &dialogs = station.dialogs();

    // Logged out: nothing to end, still reset.
    dialogs.script(settings_dialogs::resetAccount, QStringLiteral("Reset"));
    // Without a login, the reset succeeds without contacting the cloud.
    await(page->resetAccountFlow());
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Account reset successfully"});

    // "Cancel" does nothing.
    logIn(station);
    // Answering "Cancel" keeps the login, and the logout route is never called.
    dialogs.script(settings_dialogs::resetAccount, QStringLiteral("Cancel"));
    await(page->resetAccountFlow());
    EXPECT_TRUE(station.api().authState.value().has_value());
    EXPECT_EQ(cloud.count("/api/v5/devices/logout"), 0);

    // The cloud refuses the logout: the login stays.
    failLogout();
    dialogs.script(settings_dialogs::resetAccount, QStringLiteral("Reset"));
    // A dropped logout leaves the login in place and reports a notice starting with "Reset failed:
    // ".
    await(page->resetAccountFlow());
    const QStringList notices = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Reset failed: "))) << notices[0].toStdString();
    EXPECT_TRUE(station.api().authState.value().has_value());

    cloud.clearFaults();
    dialogs.script(settings_dialogs::resetAccount, QStringLiteral("Reset"));
    await(page->resetAccountFlow());
    // With the faults cleared, the same flow ends the login and reports success.
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Account reset successfully"});
    EXPECT_FALSE(station.api().authState.value().has_value());
}

TEST_F(AccountResets, ResetVellowayStaysOpenAcrossAFailedLogoutThenDeletesOnlyTheDataFolder) {
    Station station(cloudStation());
    logIn(station);
    const QString data = station.scope->directory();
    // A file beside the data folder in Documents must survive the reset.
    const QString beside = station.home.path() + QStringLiteral("/Documents/keep-me.txt");
    QFile(beside).open(QIODevice::WriteOnly);
    // A link inside the data folder to a folder outside it: removed, never followed.
    QTemporaryDir outside;
    QFile(outside.path() + QStringLiteral("/precious.jpg")).open(QIODevice::WriteOnly);
    // A link inside the data folder points to a folder outside it. Its target file must survive,
    // which shows the link is removed and not followed.
    ASSERT_TRUE(QFile::link(outside.path(), data + QStringLiteral("/linked")));
    // The developer log writes into the data folder until the reset closes it.
    devlog::setFilePath(QString());
    devlog::setFileEnabled(true);
    devLog(QStringLiteral("[test] before the reset"));
    devlog::flush();
    ASSERT_TRUE(QFileInfo::exists(data + QStringLiteral("/logs")));

    auto page = openPage(station);
    DialogService &dialogs = station.dialogs();
    int session = 0;
    noteResetSession(dialogs, session);

    // The cloud cannot be reached: nothing is deleted, and the dialog stays for another "Yes".
    failLogout();
    // LogCapture collects log lines, so the test can wait for the failure message instead of a
    // fixed delay.
    testing_support::LogCapture log;
    dialogs.script(settings_dialogs::clearAppData, QStringLiteral("Yes"));
    // The flow runs until the logout fails, then waits on the dialog, which stays open. The task
    // is kept and resumed by the second scripted "Yes".
    QCoro::Task<void> resetting = page->resetVellowayFlow();
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Logout failed; nothing was deleted")); }));
    ASSERT_NE(session, 0);
    EXPECT_TRUE(dialogs.isSessionOpen(session));
    // Said above the dialog, which stays.
    const QStringList failed = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("Reset failed: "))) << failed[0].toStdString();
    EXPECT_GE(cloud.count("/api/v5/devices/logout"), 1); // Qt may send it again by itself after the close
    // The database file is still there and the window was not closed: the failed logout deleted
    // nothing.
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/.velloway.db")).exists());
    EXPECT_EQ(station.windowCloses, 0);

    // The second "Yes", with the cloud back.
    cloud.clearFaults();
    // The second script answers the same open session, which lets the suspended flow retry the
    // logout.
    dialogs.script(settings_dialogs::clearAppData, QStringLiteral("Yes"));
    await(std::move(resetting));
    EXPECT_FALSE(dialogs.isSessionOpen(session));
    // Two logout calls in all: the dropped one and the one that succeeded.
    EXPECT_EQ(cloud.count("/api/v5/devices/logout"), 2);
    EXPECT_EQ(station.windowCloses, 1);
    // Only the data folder is gone. The file beside it and the file behind the link remain.
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_TRUE(QFileInfo::exists(beside));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/precious.jpg")));

    // Nothing writes there any more: the log goes to standard error, the stores are closed.
    devLog(QStringLiteral("[test] after the reset"));
    // After the reset the stores are closed, so setting debugMode writes no file, and the folder
    // stays absent after the log flush.
    station.print().debugMode.set(true);
    devlog::flush();
    EXPECT_FALSE(QFileInfo::exists(data));
    // File logging is switched off again so later tests do not write the developer log to a file.
    devlog::setFileEnabled(false);
}

TEST_F(AccountResets, NoWhileTheLogoutRunsCallsTheResetOff) {
    Station station(cloudStation());
    logIn(station);
    const QString data = station.scope->directory();
    auto page = openPage(station);
    DialogService &dialogs = station.dialogs();
    int session = 0;
    noteResetSession(dialogs, session);
    // The logout is held until "No" has been pressed.
    fake_cloud::FaultSpec held;
    held.kind = fake_cloud::Fault::delay;
    held.delayMs = 60'000;
    cloud.setRouteFault("/api/v5/devices/logout", held);

    dialogs.script(settings_dialogs::clearAppData, QStringLiteral("Yes"));
    QCoro::Task<void> resetting = page->resetVellowayFlow();
    // Waits until the logout request has reached the cloud, so "No" comes while it is still in
    // flight.
    ASSERT_TRUE(waitUntil([&] { return cloud.count("/api/v5/devices/logout") == 1; }));
    // The session is completed with no value.
    dialogs.complete(session, QVariant()); // "No", or a tap outside
    EXPECT_FALSE(dialogs.isSessionOpen(session));
    // The delay is released only after "No", so the logout finishes once the dialog is gone.
    cloud.releaseDelays();
    await(std::move(resetting));

    // Logged out, as asked, and nothing else: the data stays and the station goes on.
    EXPECT_FALSE(station.api().authState.value().has_value());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/.velloway.db")).exists());
    EXPECT_EQ(station.windowCloses, 0);
    // The stores are still open: the station goes on.
    EXPECT_NO_THROW(station.scope->database()->store(QStringLiteral("probe")).put(QStringLiteral("k"), 1));
    EXPECT_TRUE(drainSnackBars(*station.scope->notices()).isEmpty());
}

TEST_F(AccountResets, ADataFolderThatIsALinkIsNotFollowed) {
    QString target;
    QTemporaryDir elsewhere;
    StationOptions options;
    // prepareHome runs on the home folder before the station starts. It replaces Documents/quillon
    // with a link to a real folder elsewhere, where the station then creates its database.
    options.prepareHome = [&](const QString &home) {
        const QString data = home + QStringLiteral("/Documents/quillon");
        QDir(data).removeRecursively();
        target = elsewhere.path() + QStringLiteral("/real-data");
        QDir().mkpath(target);
        ASSERT_TRUE(QFile::link(target, data));
    };
    Station station(options);
    ASSERT_TRUE(QFileInfo::exists(target + QStringLiteral("/.velloway.db")));
    testing_support::LogCapture log;
    auto page = openPage(station);
    station.dialogs().script(settings_dialogs::clearAppData, QStringLiteral("Yes"));
    await(page->resetVellowayFlow()); // logged out: no logout
    // The deletion refuses the linked data folder and logs "Failed to delete directory: ". The
    // target keeps its database and the link stays a link, yet the window still closes once.
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to delete directory: "))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/.velloway.db")));
    EXPECT_TRUE(QFileInfo(station.home.path() + QStringLiteral("/Documents/quillon")).isSymLink());
    EXPECT_EQ(station.windowCloses, 1);
}

} // namespace
