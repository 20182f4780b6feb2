// The dialogs that bring events in and shape their syncing: Add Event (the cloud search),
// Add External Event (a badge queue by pairing code or by hand, against a fake badge
// service over HTTPS on loopback), Sync Options and Auto-Print Types, through their
// backends over a started station logged in to a fake cloud.
#include "cloud_station.h"
#include "fake_capture_app.h"

#include "platform/secret_box.h"
#include "ui/events/cloud_autoprint_backend.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/external_event_backend.h"
#include "ui/events/search_events_backend.h"
#include "ui/events/sync_options.h"

#include "support/test_support.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace screens_test;
using nlohmann::ordered_json;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// Collects the "eventcode" of each event map the backend lists, in its order, so tests can compare
// both the count and which events came back; a map without that key adds an empty string.
QStringList codesOf(const SearchEventsBackend &search) {
    QStringList codes;
    for (const QVariant &event : search.events())
        codes << event.toMap().value(QStringLiteral("eventcode")).toString();
    return codes;
}

// ---- Add Event ----

class AddEvent : public CloudStationTest {
protected:
    // Seeds the fake cloud with eight current events, NOW1 to NOW8, and one past event, OLD1,
    // dated 2020. With more current events than fit on a page of six, a first page can be told
    // from the whole set, and the past tab has exactly one event to show.
    void SetUp() override {
        CloudStationTest::SetUp();
        for (int i = 1; i <= 8; ++i)
            cloud.addEvent(QStringLiteral("NOW%1").arg(i), QStringLiteral("Open day %1").arg(i));
        cloud.addEvent(QStringLiteral("OLD1"), QStringLiteral("Last summer"), QStringLiteral("2020-08-01T20:00:00Z"));
    }
    // componentComplete starts the first load, and the wait lets callers begin from a settled
    // answer. EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in
    // functions that return void.
    std::unique_ptr<SearchEventsBackend> open() {
        auto search = std::make_unique<SearchEventsBackend>();
        search->setScope(station->scope.get());
        search->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return search->state() != QLatin1String("loading"); }));
        return search;
    }
    // The requests the fake cloud recorded on the events route, oldest first; lastTarget gives the
    // newest one's target, or an empty string when none was made.
    std::vector<fake_cloud::Request> searches() { return cloud.requests("/api/events"); }
    std::string lastTarget() { return searches().empty() ? std::string() : searches().back().target; }
};

// Eight current events with a limit of six give exactly six codes on the first page; OLD1 shows
// only on tab 1, which asks for type=past.
TEST_F(AddEvent, OpensOnSixCurrentEventsAndTheTabsAskForTheirType) {
    auto search = open();
    EXPECT_EQ(search->state(), QStringLiteral("data"));
    EXPECT_EQ(codesOf(*search).size(), 6);
    EXPECT_FALSE(codesOf(*search).contains(QStringLiteral("OLD1")));
    EXPECT_EQ(lastTarget(), "/api/events?type=current&page=1&limit=6");

    search->setTabIndex(1);
    ASSERT_TRUE(waitUntil([&] { return search->state() == QLatin1String("data"); }));
    EXPECT_EQ(codesOf(*search), QStringList{"OLD1"});
    EXPECT_EQ(lastTarget(), "/api/events?type=past&page=1&limit=6");
}

// The test starts on tab 1 so that clearing the search can be seen returning to "past" and not to
// the default "current"; "before" lets the debounce be checked as exactly one more request.
TEST_F(AddEvent, TypingSearchesOncePerPauseAndClearingSearchesTheTabAtOnce) {
    auto search = open();
    search->setTabIndex(1);
    ASSERT_TRUE(waitUntil([&] { return search->state() == QLatin1String("data"); }));
    const size_t before = searches().size();

    // "ab", then "abc" before the pause ends: one search, for "abc".
    search->setSearchText(QStringLiteral("ab"));
    search->setSearchText(QStringLiteral("abc"));
    // Both conditions are needed: the state alone may still read "data" from the tab load before
    // the typing pause ends.
    ASSERT_TRUE(waitUntil([&] { return search->query() == QLatin1String("abc") && search->state() == QLatin1String("data"); }));
    // Exactly one new request shows that "ab" was never sent. A search also replaces the tab's
    // type parameter: the target has search= and no type=.
    ASSERT_EQ(searches().size(), before + 1);
    EXPECT_EQ(lastTarget(), "/api/events?search=abc&page=1&limit=6");
    // The empty-state texts quote the query as it was typed.
    EXPECT_EQ(search->emptyTitle(), QStringLiteral("No events found for \"abc\""));
    EXPECT_EQ(search->emptySubtitle(), QStringLiteral("Try a different search term"));

    // Blanks are a query of their own, sent as typed.
    search->setSearchText(QStringLiteral("   "));
    // Blanks are not trimmed: each space is sent percent-encoded as %20.
    ASSERT_TRUE(waitUntil([&] { return search->query() == QLatin1String("   ") && search->state() == QLatin1String("data"); }));
    EXPECT_EQ(search->searchLine(), QStringLiteral("Search results for \"   \""));
    EXPECT_EQ(lastTarget(), "/api/events?search=%20%20%20&page=1&limit=6");

    // The clear button: no pause, the tab's type again.
    search->clearSearch();
    // These checks run straight after clearSearch without waiting, so the query reset and the
    // switch to "loading" happen at once, with no pause.
    EXPECT_EQ(search->query(), QString());
    EXPECT_EQ(search->state(), QStringLiteral("loading"));
    ASSERT_TRUE(waitUntil([&] { return search->state() == QLatin1String("data"); }));
    // Still on tab 1, so the cleared search asks for the past events again.
    EXPECT_EQ(lastTarget(), "/api/events?type=past&page=1&limit=6");
}

// Each fault is set on the route before a fresh search. Awaiting search() itself means the state
// is final when it is read. 401, 500 and a dropped connection each have their own message. A 200
// answer with an empty events list still reads as a load failure.
TEST_F(AddEvent, FailuresReadAsTheirMessagesAndOnlyTheLatestAnswerShows) {
    auto search = open();
    const struct {
        fake_cloud::FaultSpec reply;
        const char *message;
    } cases[] = {
        {{fake_cloud::Fault::status, 401}, "Your session has expired. Please log in again."},
        {{fake_cloud::Fault::status, 500}, "Server error. Please try again later."},
        {{fake_cloud::Fault::status, 200, 0, 1, "{\"events\": []}"}, "Failed to load events. Please try again."},
        {{fake_cloud::Fault::drop}, "No internet connection. Please check your network."},
    };
    for (const auto &c : cases) {
        cloud.setRouteFault("/api/events", c.reply);
        await(search->search());
        EXPECT_EQ(search->state(), QStringLiteral("error"));
        EXPECT_EQ(search->errorMessage(), QString::fromLatin1(c.message));
    }
    // "Retry" asks again.
    search->retry();
    ASSERT_TRUE(waitUntil([&] { return search->state() == QLatin1String("data"); }));

    // The current events take long to come; the past ones, asked for meanwhile, stay.
    cloud.setRouteFault("/api/events", {fake_cloud::Fault::delay, 0, 800});
    search->setTabIndex(0);
    QCoro::Task<void> older = search->search();
    search->setTabIndex(1);
    ASSERT_TRUE(waitUntil([&] { return search->state() == QLatin1String("data"); }));
    await(std::move(older));
    EXPECT_EQ(codesOf(*search), QStringList{"OLD1"});
}

// script sets what the station's dialog service answers for the External Event dialog. A null
// answer leaves the search open. An answer of true makes externalEventFlow emit closeRequested
// exactly once.
TEST_F(AddEvent, AnExternalEventClosesTheSearchWithNothing) {
    auto search = open();
    int closes = 0;
    QObject::connect(search.get(), &SearchEventsBackend::closeRequested, [&] { ++closes; });
    station->dialogs().script(external_event::dialogKind, QVariant());
    await(search->externalEventFlow());
    EXPECT_EQ(closes, 0);
    station->dialogs().script(external_event::dialogKind, true);
    await(search->externalEventFlow());
    EXPECT_EQ(closes, 1);
}

// ---- Add External Event ----

class ExternalEvent : public CloudStationTest {
protected:
    // One certificate serves the whole suite. It is added as a CA to Qt's default SSL
    // configuration, so Qt's HTTPS requests to the fake badge queue on loopback are accepted. A
    // failed make() stops the suite before any test runs.
    static void SetUpTestSuite() {
        certificate = new devices_test::TestCertificate;
        ASSERT_TRUE(certificate->make());
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(certificate->cert()));
        QSslConfiguration::setDefaultConfiguration(ssl);
    }
    // Frees the suite's certificate; the pointer is reset so nothing later sees a freed object.
    static void TearDownTestSuite() {
        delete certificate;
        certificate = nullptr;
    }
    // CloudStationTest::SetUp calls this hook before it builds the station, so the variable is in
    // place when the downloader is made.
    void beforeStation() override {
        // The photo downloader reads OpenSSL's default certificate file when it is made.
        qputenv("SSL_CERT_FILE", certificate->cert().toLocal8Bit());
    }
    // The queue is made first because it serves with the certificate and key. After the station is
    // up, the variable is unset again so it does not reach later code. The badge service's base
    // address goes into the config store before the first dialog is made.
    void SetUp() override {
        queue = std::make_unique<devices_test::FakeBadgeQueue>(certificate->cert().toStdString(),
                                                              certificate->key().toStdString());
        CloudStationTest::SetUp();
        qunsetenv("SSL_CERT_FILE");
        QuillonApiController::configStore(station->database())
            .put(ExternalEventBackend::badgeServiceKey, queue->base());
        reopen();
    }
    // A dialog closes once it made its event: each event is made by a dialog of its own.
    void reopen() {
        dialog = std::make_unique<ExternalEventBackend>();
        dialog->setScope(station->scope.get());
        dialog->componentComplete();
        QObject::connect(dialog.get(), &ExternalEventBackend::finished, [this] { ++finishes; });
    }
    // The order matters: the dialog uses the station's scope, so it goes first; the queue outlives
    // the station, which may still talk to it.
    void TearDown() override {
        dialog.reset();
        CloudStationTest::TearDown();
        queue.reset();
    }
    // The external events made so far, by code.
    QStringList externalCodes() {
        QStringList codes;
        for (const DbRecord &record : station->database().store(EventsController::storeName).find())
            if (record.key.toString().startsWith(QStringLiteral("EXT-")))
                codes << record.key.toString();
        return codes;
    }
    // The one stored source, its secrets opened.
    ordered_json source(const QString &code) {
        ordered_json record = station->database().store(PhotoController::externalSourcesStore).get(code).value_or(ordered_json());
        for (const char *secret : {"url", "password"})
            if (record.contains(secret))
                record[secret] = SecretBox().open(QString::fromStdString(record[secret].get<std::string>()))->toStdString();
        return record;
    }
    // The record is dereferenced unchecked, so callers pass only codes already known to exist.
    QString eventName(const QString &code) {
        return QString::fromStdString((*station->database().store(EventsController::storeName).get(code))["name"]);
    }

    // The certificate is shared by every test in the suite; the queue, the dialog and the finish
    // count are new for each test.
    static devices_test::TestCertificate *certificate;
    std::unique_ptr<devices_test::FakeBadgeQueue> queue;
    std::unique_ptr<ExternalEventBackend> dialog;
    int finishes = 0;
};

devices_test::TestCertificate *ExternalEvent::certificate = nullptr;

// The fake answers 404 to every pairing request, so any code that gets sent ends in "Invalid or
// expired pairing code". Codes are trimmed, stripped of blanks and dashes, then counted. " abc12 "
// leaves five characters and is refused before any request. "AB-C" leaves three. A six-character
// code is upper-cased and sent as one path segment: "/" "?" and "=" are percent-encoded, so
// "../../" cannot climb the path.
TEST_F(ExternalEvent, PairingCodeIsTrimmedUpperCasedAndOneSegment) {
    const struct {
        const char *typed;
        const char *error;
        const char *target; // "" : no request
    } cases[] = {
        {"", "Enter the pairing code from the badge dashboard", ""},
        {" abc12 ", "Pairing code must be 6 characters", ""},
        {"../../", "Invalid or expired pairing code", "/api/print/pair/..%2F..%2F"},
        {"AB?X=1", "Invalid or expired pairing code", "/api/print/pair/AB%3FX%3D1"},
        {" abc12x ", "Invalid or expired pairing code", "/api/print/pair/ABC12X"},
        // Separators a dashboard or a message puts inside the code go before it is counted.
        {"ABC 12X", "Invalid or expired pairing code", "/api/print/pair/ABC12X"},
        {"abc-12x", "Invalid or expired pairing code", "/api/print/pair/ABC12X"},
        {"ABC\xe2\x80\x93" "12X", "Invalid or expired pairing code", "/api/print/pair/ABC12X"}, // an en dash
        {"AB-C", "Pairing code must be 6 characters", ""},
    };
    queue->setPairAnswer(404, "{\"error\": \"unknown\"}");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = queue->pairRequests().size();
        await(dialog->pairFlow(QString::fromUtf8(c.typed)));
        EXPECT_EQ(dialog->errorText(), QString::fromLatin1(c.error));
        EXPECT_FALSE(dialog->busy());
        const std::vector<std::string> sent = queue->pairRequests();
        // An empty target means no request may be made. Otherwise exactly one new request must
        // carry the target; if the count is wrong, an empty string is compared and the check
        // fails.
        if (*c.target)
            EXPECT_EQ(sent.size() == before + 1 ? sent.back() : std::string(), c.target);
        else
            EXPECT_EQ(sent.size(), before);
    }
    // No refused or failed pairing makes an event or emits finished.
    EXPECT_TRUE(externalCodes().isEmpty());
    EXPECT_EQ(finishes, 0);

    // The field keeps six characters counted once blanks and dashes are gone, so a pasted
    // code with blanks around it or a separator inside is kept whole.
    const struct {
        const char *pasted;
        const char *kept;
    } fields[] = {{" ABC12X ", "ABC12X"}, {"\tabc12x\n", "abc12x"}, {"ABC12XYZ", "ABC12X"}, {"  AB", "AB"}, {"   ", ""},
                  {"ABC 12X", "ABC12X"}, {"ABC-12X", "ABC12X"}, {"ABC - 12X", "ABC12X"}, {"A-B-C-1-2-X-9", "ABC12X"},
                  {"ABC\xc2\xa0" "12X", "ABC12X"}, // a no-break space
                  {"ABC\xe2\x80\x94" "12X", "ABC12X"}, // an em dash
                  {"AB_C12X", "AB_C12"}};           // anything else is part of the code
    // pairCodeFieldText keeps case, since upper-casing happens on submit, and it cuts to six
    // characters that count. "A-B-C-1-2-X-9" loses its dashes to become ABC12X9, then is cut to
    // ABC12X. "AB_C12X" keeps the underscore, so it is cut at AB_C12. Blanks alone give an empty
    // field.
    for (const auto &f : fields)
        EXPECT_EQ(dialog->pairCodeFieldText(QString::fromUtf8(f.pasted)), QString::fromUtf8(f.kept)) << f.pasted;
}

// Each answer is given to a fresh pairing of ABC123. 429 has its own message, while other failing
// statuses put the status in the text. A 200 answer that lacks a string apiKey, has a non-string
// eventName or is not an object reads as a connection failure. A queue address on plain http is
// refused as not HTTPS.
TEST_F(ExternalEvent, PairingAnswersThatMakeNoEvent) {
    const std::string httpQueue = ordered_json{{"queueUrl", "http://127.0.0.1:9/api/badges/queue"}, {"apiKey", "K"}}.dump();
    const struct {
        int status;
        std::string body;
        const char *error;
    } cases[] = {
        {429, "{}", "Too many attempts. Please wait a moment."},
        {500, "{}", "Failed to resolve pairing code (500)"},
        {200, ordered_json{{"queueUrl", queue->url("/api/badges/queue")}}.dump(), "Connection failed. Check your network."},
        {200, ordered_json{{"queueUrl", queue->url("/q")}, {"apiKey", 5}}.dump(), "Connection failed. Check your network."},
        {200, ordered_json{{"queueUrl", queue->url("/q")}, {"apiKey", "K"}, {"eventName", 3}}.dump(),
         "Connection failed. Check your network."},
        {200, "[1, 2]", "Connection failed. Check your network."},
        {200, httpQueue, "URL must use HTTPS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        queue->setPairAnswer(c.status, c.body);
        await(dialog->pairFlow(QStringLiteral("ABC123")));
        EXPECT_EQ(dialog->errorText(), QString::fromLatin1(c.error));
        EXPECT_FALSE(dialog->busy());
    }
    // A badge service that never answers.
    queue->setPairAnswer(200, {}, 5000);
    dialog->setPairingTimeoutMs(300);
    await(dialog->pairFlow(QStringLiteral("ABC123")));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Connection failed. Check your network."));
    EXPECT_TRUE(externalCodes().isEmpty());
    EXPECT_TRUE(station->dialogs().opened().isEmpty());
}

// The log capture checks that the paired key is never written to the log. The two queued
// submissions are the photos the poller should fetch, and answering "all" to Sync Options means
// the whole queue history is synced.
TEST_F(ExternalEvent, APairedQueueIsStoredSealedWithItsKeyAndItsPhotosArrive) {
    testing_support::LogCapture log;
    queue->submissions = {{"s1", "s1.jpg", 1, false}, {"s2", "s2.jpg", 1, false}};
    station->dialogs().script(event_dialogs::syncOptions, QStringLiteral("all"));
    await(dialog->pairFlow(QStringLiteral("gala42")));
    EXPECT_EQ(finishes, 1);
    ASSERT_EQ(externalCodes().size(), 1);
    const QString code = externalCodes().front();
    EXPECT_EQ(eventName(code), QStringLiteral("Gala Badges"));
    // The queue's own query gives way to the key; "since" is written, null for everything.
    const ordered_json stored = source(code);
    EXPECT_EQ(stored["url"], queue->url("/api/badges/queue?apiKey=K-PAIRED"));
    EXPECT_EQ(stored["password"], "K-PAIRED");
    EXPECT_EQ(stored["enabled"], true);
    EXPECT_EQ(stored["method"], "GET");
    ASSERT_TRUE(stored.contains("since"));
    EXPECT_TRUE(stored["since"].is_null());
    const ordered_json raw = *station->database().store(PhotoController::externalSourcesStore).get(code);
    EXPECT_TRUE(SecretBox::isSealed(QString::fromStdString(raw["url"].get<std::string>())));
    EXPECT_FALSE(log.contains(QStringLiteral("K-PAIRED")));

    // The badge poller reads the source and fetches the queue's photos for the new event.
    await(station->photos()._pollExternalSources());
    EXPECT_EQ(queue->lastApiKey, "K-PAIRED");
    EXPECT_EQ(station->database().store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), code)), 2);

    // No event name in the answer: "Badge Event".
    queue->setPairAnswer(200, ordered_json{{"queueUrl", queue->url("/api/badges/queue")}, {"apiKey", "K2"}, {"eventName", nullptr}}.dump());
    station->dialogs().script(event_dialogs::syncOptions, QStringLiteral("all"));
    reopen();
    await(dialog->pairFlow(QStringLiteral("gala43")));
    ASSERT_EQ(externalCodes().size(), 2);
    QStringList names;
    for (const QString &c : externalCodes())
        names << eventName(c);
    EXPECT_TRUE(names.contains(QStringLiteral("Badge Event")));
}

TEST_F(ExternalEvent, TypedQueueNeedsItsFieldsAndHttpsAndCarriesItsKey) {
    const struct {
        const char *name;
        const char *url;
        const char *key;
        const char *error;
    } refused[] = {
        {"  ", "https://badges.example/q", "", "Event name is required"},
        {"Gala", "   ", "", "Endpoint URL is required"},
        {"Gala", "http://badges.example/q", "", "URL must use HTTPS"},
        {"Gala", "HTTPS://badges.example/q", "", "URL must use HTTPS"},
        // Every poll of such an address would fail; with a key it would even lose its host.
        {"Gala", "https://badges example.com/api/print/events/1/queue", "", "URL must use HTTPS"},
        {"Gala", "https://badges example.com/api/print/events/1/queue", "K", "URL must use HTTPS"},
        {"Gala", "https:///api/print/events/1/queue", "K", "URL must use HTTPS"},
        {"Gala", "https://", "", "URL must use HTTPS"},
        {"Gala", "https://badges.example/q?apiKey=a b", "", "URL must use HTTPS"},
        {"Gala", "https://badges.example:99999/q", "K", "URL must use HTTPS"},
    };
    for (const auto &r : refused) {
        await(dialog->manualFlow(QString::fromLatin1(r.name), QString::fromLatin1(r.url), QString::fromLatin1(r.key)));
        EXPECT_EQ(dialog->errorText(), QString::fromLatin1(r.error)) << r.url;
        EXPECT_FALSE(dialog->busy());
    }
    // No refused entry made an event.
    EXPECT_TRUE(externalCodes().isEmpty());

    // Outer blanks leave the address, never the key; a typed key rides in the address.
    const QString address = QString::fromStdString(queue->url("/api/badges/queue?venue=hall&apiKey=stale"));
    station->dialogs().script(event_dialogs::syncOptions, QStringLiteral("all"));
    // The name and address are trimmed but the key is not. The stale apiKey in the address is
    // replaced by the typed key, percent-encoded as %20K-TYPED%20, while venue=hall stays. The
    // password keeps the key's blanks, and the poller sends it that way.
    await(dialog->manualFlow(QStringLiteral(" Gala "), QStringLiteral("  ") + address + QStringLiteral(" "),
                             QStringLiteral(" K-TYPED ")));
    ASSERT_EQ(externalCodes().size(), 1);
    const QString code = externalCodes().front();
    EXPECT_EQ(eventName(code), QStringLiteral("Gala"));
    EXPECT_EQ(source(code)["url"], queue->url("/api/badges/queue?venue=hall&apiKey=%20K-TYPED%20"));
    EXPECT_EQ(source(code)["password"], " K-TYPED ");
    await(station->photos()._pollExternalSources());
    EXPECT_EQ(queue->lastApiKey, " K-TYPED ");

    // Without a key the address is stored as typed.
    const QString plain = QString::fromStdString(queue->url("/api/badges/queue?apiKey=K0"));
    station->dialogs().script(event_dialogs::syncOptions, QStringLiteral("all"));
    reopen();
    await(dialog->manualFlow(QStringLiteral("Plain"), plain, QString()));
    for (const QString &c : externalCodes())
        if (eventName(c) == QLatin1String("Plain")) {
            EXPECT_EQ(source(c)["url"], plain.toStdString());
            EXPECT_EQ(source(c)["password"], "");
        }
    // One finished per successful dialog: the earlier typed queue and this one.
    EXPECT_EQ(finishes, 2);
}

// The first pairing is held for 1500 ms, and busy is already true right after it starts. The typed
// queue and the second pairing submitted meanwhile are dropped without a request or an event. Only
// the first pairing reaches the fake and makes the single event.
TEST_F(ExternalEvent, OneSubmissionAtATime) {
    queue->setPairAnswer(200, {}, 1500);
    station->dialogs().script(event_dialogs::syncOptions, QStringLiteral("all"));
    QCoro::Task<void> first = dialog->pairFlow(QStringLiteral("ABC123"));
    EXPECT_TRUE(dialog->busy());
    await(dialog->manualFlow(QStringLiteral("Gala"), QString::fromStdString(queue->url("/q")), QString()));
    await(dialog->pairFlow(QStringLiteral("XYZ789")));
    await(std::move(first));
    EXPECT_EQ(queue->pairRequests().size(), 1u);
    EXPECT_EQ(externalCodes().size(), 1);
    EXPECT_EQ(finishes, 1);
}

// The clock is frozen at 18:30:15.250 UTC so "since" can be compared exactly. "cancel" still makes
// the event but starts it now; "all" stores null; oneHour counts back one hour to 17:30:15.250.
TEST_F(ExternalEvent, SyncOptionsSetTheStartAndADrawnCodeThatIsTakenIsDrawnAgain) {
    ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(18, 30, 15, 250), Qt::UTC));
    const QString queueUrl = QString::fromStdString(queue->url("/api/badges/queue"));
    const struct {
        QVariant answer;
        ordered_json since;
    } cases[] = {
        {QStringLiteral("cancel"), "2024-06-01T18:30:15.250Z"},
        {QStringLiteral("all"), nullptr},
        {SyncOptions::answer(QStringLiteral("oneHour")), "2024-06-01T17:30:15.250Z"},
    };
    for (const auto &c : cases) {
        // The first code drawn is taken by an event already there.
        reopen();
        dialog->seedCodes(7);
        QRandomGenerator same(7);
        const QString taken = ExternalEventBackend::generateEventCode(same);
        const QString next = ExternalEventBackend::generateEventCode(same);
        station->events().createExternalEvent(QStringLiteral("Earlier"), taken);
        station->dialogs().script(event_dialogs::syncOptions, c.answer);
        await(dialog->manualFlow(QStringLiteral("Gala"), queueUrl, QString()));
        EXPECT_EQ(eventName(taken), QStringLiteral("Earlier"));
        EXPECT_EQ(eventName(next), QStringLiteral("Gala"));
        EXPECT_EQ(source(next)["since"], c.since);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^EXT-[A-Z0-9]{6}$")).match(next).hasMatch()) << next.toStdString();
        // Removing both events and the source lets the next case draw the same two codes again.
        station->database().store(EventsController::storeName).remove(next);
        station->database().store(EventsController::storeName).remove(taken);
        station->database().store(PhotoController::externalSourcesStore).remove(next);
    }
}

// ---- Sync Options ----

TEST(SyncOptionsDialog, StartSyncCountsBackOnTheTimeLine) {
    // 03:30 in New York, the night the clocks jumped from 2:00 to 3:00.
    const QTimeZone newYork("America/New_York");
    // New York on the night its clocks jumped from 2:00 to 3:00. Counting back on the time line
    // keeps the offsets exact in milliseconds, so an hour before 03:30 reads 01:30 on the wall
    // clock, not 02:30.
    ASSERT_TRUE(newYork.isValid());
    const QDateTime afterJump(QDate(2024, 3, 10), QTime(3, 30), newYork);
    ManualClock clock(afterJump);
    // The initial choice is the one-hour step, and its answer is a QDateTime.
    const QVariant lastHour = SyncOptions::answer(SyncOptions::initialChoice());
    ASSERT_EQ(lastHour.typeId(), QMetaType::QDateTime);
    EXPECT_EQ(lastHour.toDateTime().toMSecsSinceEpoch(), afterJump.toMSecsSinceEpoch() - 3'600'000);
    EXPECT_EQ(lastHour.toDateTime().toTimeZone(newYork).time(), QTime(1, 30));

    const struct {
        const char *choice;
        qint64 secondsBack; // -1: "all"
    } cases[] = {{"now", 0}, {"threeHours", 10'800}, {"sixHours", 21'600}, {"oneDay", 86'400},
                 {"twoDays", 172'800}, {"all", -1}};
    // "now" gives the current time itself. Every other step is a fixed count of seconds back, and
    // "all" is the string "all", not a time.
    for (const auto &c : cases) {
        const QVariant answer = SyncOptions::answer(QString::fromLatin1(c.choice));
        if (c.secondsBack < 0)
            EXPECT_EQ(answer, QVariant(QStringLiteral("all")));
        else
            EXPECT_EQ(answer.toDateTime().toMSecsSinceEpoch(), afterJump.toMSecsSinceEpoch() - c.secondsBack * 1000)
                << c.choice;
    }
    // Seven choices, in the order the dialog lists them.
    QStringList titles;
    for (const QVariant &choice : SyncOptions::choices())
        titles << choice.toMap().value(QStringLiteral("title")).toString();
    EXPECT_EQ(titles, (QStringList{"Only New", "Last Hour", "Last 3 Hours", "Last 6 Hours", "Last 24 Hours",
                                   "Last 48 Hours", "All Images"}));
}

// A plain DialogService with no station is enough here. The string "cancel" and a null answer both
// count as cancel, "all" selects the whole history, and any QDateTime answer becomes a start time.
TEST(SyncOptionsDialog, TheFlowsTellCancelFromTheWholeHistory) {
    DialogService dialogs;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    const struct {
        QVariant answer;
        event_dialogs::SyncChoice::Kind kind;
    } cases[] = {{QStringLiteral("cancel"), event_dialogs::SyncChoice::cancel},
                 {QVariant(), event_dialogs::SyncChoice::cancel},
                 {QStringLiteral("all"), event_dialogs::SyncChoice::allImages},
                 {start, event_dialogs::SyncChoice::since}};
    for (const auto &c : cases) {
        dialogs.script(event_dialogs::syncOptions, c.answer);
        const event_dialogs::SyncChoice choice = await(event_dialogs::showSyncDownloadLimitDialog(dialogs));
        EXPECT_EQ(choice.kind, c.kind) << c.answer.toString().toStdString();
    }
}

// ---- Auto-Print Types ----

class AutoPrintTypes : public CloudStationTest {
protected:
    // The event code is set before componentComplete, and loading is already false when it
    // returns, so the stored settings are read at once.
    std::unique_ptr<CloudAutoprintBackend> open(const QString &code = QStringLiteral("PARTY")) {
        auto types = std::make_unique<CloudAutoprintBackend>();
        types->setScope(station->scope.get());
        types->setEventcode(code);
        types->componentComplete();
        EXPECT_FALSE(types->loading());
        return types;
    }
    // The stored autoprint settings for an event, or nothing when none were saved.
    std::optional<ordered_json> stored(const QString &code = QStringLiteral("PARTY")) {
        return station->database().store(PhotoController::autoprintConfigStore).get(code);
    }
};

// The defaults are the three types and no additional copies. The stepper stays at 0 when decreased
// there, and twelve increases stop at 10. Seven decreases then leave 3, which the explanation
// shows as "+3". Turning every type off still saves an empty array together with the copies, and a
// reopened dialog reads back both.
TEST_F(AutoPrintTypes, DefaultsStepperAndAnEmptySetThatIsStillSaved) {
    auto types = open();
    EXPECT_EQ(types->enabledTypes(), (QStringList{"photo", "ai-photo", "layout"}));
    EXPECT_EQ(types->additionalCopies(), 0);
    EXPECT_EQ(types->explanation(), QStringLiteral("Only print photos with copy metadata"));
    EXPECT_FALSE(types->canDecrease());
    types->decrease();
    EXPECT_EQ(types->additionalCopies(), 0);
    for (int i = 0; i < 12; ++i)
        types->increase();
    EXPECT_EQ(types->additionalCopies(), 10);
    EXPECT_FALSE(types->canIncrease());
    for (int i = 0; i < 7; ++i)
        types->decrease();
    EXPECT_EQ(types->explanation(), QStringLiteral("Print every photo (+3 to metadata copies)"));

    for (const char *type : {"photo", "ai-photo", "layout"})
        types->setTypeEnabled(QString::fromLatin1(type), false);
    EXPECT_TRUE(types->noTypes());
    int closes = 0;
    QObject::connect(types.get(), &CloudAutoprintBackend::closeRequested, [&] { ++closes; });
    types->save();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(stored(), (ordered_json{{"enabledTypes", ordered_json::array()}, {"additionalCopies", 3}}));

    // Opened again, it reads what was stored.
    auto again = open();
    EXPECT_TRUE(again->noTypes());
    EXPECT_EQ(again->additionalCopies(), 3);
}

// The trigger is made on the store's table directly through SQLite, on the station's own database
// file in its data folder. It refuses every insert, and PARTY has no row yet, so its save fails.
TEST_F(AutoPrintTypes, AFailedSaveKeepsTheChoicesAndSaysSoInRed) {
    // Another event's record makes the store's table; then every write to it fails.
    station->database().store(PhotoController::autoprintConfigStore).put(QStringLiteral("OTHER"), ordered_json::object());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(station->home.dataFolder()).filePath(QStringLiteral(".velloway.db")).toUtf8().constData(), &db),
              SQLITE_OK);
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON \"s:cloud-autoprint-config\" "
                           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_close(db);

    // Disabling "layout" and adding one copy give choices that differ from the defaults. That way,
    // keeping them after the failure can be told apart from a reset.
    auto types = open();
    types->setTypeEnabled(QStringLiteral("layout"), false);
    types->increase();
    int closes = 0;
    QObject::connect(types.get(), &CloudAutoprintBackend::closeRequested, [&] { ++closes; });
    // A failed save does not close the dialog, clears saving, keeps both choices and stores
    // nothing for PARTY.
    types->save();
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(types->saving());
    EXPECT_EQ(types->enabledTypes(), (QStringList{"photo", "ai-photo"}));
    EXPECT_EQ(types->additionalCopies(), 1);
    EXPECT_FALSE(stored().has_value());
    // The snackbar arrives later, so the test waits for it. It is an error that shows for 4000 ms.
    ASSERT_TRUE(waitUntil([&] { return !snacks->seen.empty(); }));
    EXPECT_EQ(snacks->seen.front().message, QStringLiteral("Failed to save configuration"));
    EXPECT_TRUE(snacks->seen.front().isError);
    EXPECT_EQ(snacks->seen.front().durationMs, 4000);
}

} // namespace
