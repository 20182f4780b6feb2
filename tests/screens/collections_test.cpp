// An event's collections page, its detail and send dialogs, through their backends over a
// started station logged in to a fake cloud: real stores and photo files, the print road
// to a recording channel, scripted dialogs.
#include "cloud_station.h"

#include "models/iso_time.h"
#include "ui/collections/collection_detail_backend.h"
#include "ui/collections/collection_dialogs.h"
#include "ui/collections/collection_share_backend.h"
#include "ui/collections/collections_page_backend.h"
#include "ui/collections/remote_image_provider.h"
#include "ui/events/event_dialogs.h"
#include "ui/formatting.h"

#include "models/fake_http.h"
#include "support/sample_photo.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QQuickTextureFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace screens_test;
using nlohmann::ordered_json;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// The request paths counted below spell out this code as PARTY, so both must change together.
const QString kEvent = QStringLiteral("PARTY");
// Event map passed to every page and dialog backend; name and code are the keys the backends are
// given.
const QVariantMap kEventMap{{QStringLiteral("eventcode"), kEvent}, {QStringLiteral("name"), QStringLiteral("Party")}};

QStringList idsOf(const std::vector<CollectionRow> &rows) {
    QStringList ids;
    for (const CollectionRow &row : rows)
        ids << row.collection.id;
    return ids;
}

QStringList idsOf(const std::vector<Collection> &collections) {
    QStringList ids;
    for (const Collection &c : collections)
        ids << c.id;
    return ids;
}

// Only the cards on the current page are counted, so the paging cases compare this with the page
// size.
QStringList cardIds(CollectionsPageBackend &page) {
    auto *cards = static_cast<CollectionCardsModel *>(page.cards());
    QStringList ids;
    for (int row = 0; row < cards->rowCount(); ++row)
        ids << cards->data(cards->index(row), CollectionCardsModel::IdRole).toString();
    return ids;
}

// Returns an invalid QVariant when no card on the current page has the id, so toInt gives 0 and
// toString an empty string.
QVariant cardValue(CollectionsPageBackend &page, const QString &id, int role) {
    auto *cards = static_cast<CollectionCardsModel *>(page.cards());
    for (int row = 0; row < cards->rowCount(); ++row)
        if (cards->data(cards->index(row), CollectionCardsModel::IdRole).toString() == id)
            return cards->data(cards->index(row), role);
    return {};
}

Collection collection(const QString &id, std::optional<qint64> createdAtUs = std::nullopt) {
    Collection c;
    c.id = id;
    c.eventcode = kEvent;
    // Uses the same "Guest " name as cloudCollection, so a refresh that does not rename a
    // collection leaves this name, as the refresh test checks.
    c.name = QStringLiteral("Guest ") + id;
    c.createdAt = createdAtUs;
    return c;
}

class Collections : public CloudStationTest {
protected:
    // The cloud's form of a collection made `agoSeconds` before the station's now (none:
    // no creation time).
    ordered_json cloudCollection(const QString &id, std::optional<qint64> agoSeconds, ordered_json extra = {}) {
        // Keys in extra are applied after these and replace them; the default extra is a null
        // json, which is not an object and so is skipped.
        ordered_json item{{"id", id.toStdString()}, {"eventcode", kEvent.toStdString()},
                          {"name", ("Guest " + id).toStdString()}};
        if (agoSeconds)
            item["created_at"] = iso_time::formatUtcMicros(clock_now::nowUs() - *agoSeconds * 1'000'000).toStdString();
        if (extra.is_object())
            item.update(extra);
        return item;
    }
    // Photos of the event in the station (files on disk), the cloud listing them in the collection.
    void storedMembers(const QString &collectionId, const QStringList &photoIds) {
        std::vector<ordered_json> listed;
        for (const QString &id : photoIds) {
            // A photo already stored is not added again, so one photo listed in two collections
            // stays one 60 by 40 photo.
            if (!station->photos().getPhoto(id))
                station->addPhoto(kEvent, id, 60, 40);
            listed.push_back({{"id", id.toStdString()}});
        }
        cloud.setCollectionPhotos(kEvent, collectionId, listed);
    }
    QStringList membership(const QString &photoId) {
        // Read from the raw stored record, not through the photo controller; no record or no
        // collection_ids field gives an empty list.
        const auto record = station->database().store(PhotoController::photoStore).get(photoId);
        QStringList ids;
        if (record && record->contains("collection_ids"))
            for (const ordered_json &id : (*record)["collection_ids"])
                ids << QString::fromStdString(id.get<std::string>());
        return ids;
    }
    // The API's reactive list for the event, which the page reads and the tests set, update and
    // check.
    Reactive<std::vector<Collection>> &cache() { return station->api().collectionsFor(kEvent); }

    std::unique_ptr<CollectionsPageBackend> openPage() {
        auto page = std::make_unique<CollectionsPageBackend>();
        page->setScope(station->scope.get());
        page->setEvent(kEventMap);
        // componentComplete starts the load; the EXPECT lets the test go on even when loading
        // never ends.
        page->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        return page;
    }
    std::unique_ptr<CollectionDetailBackend> openDetail(const Collection &shown, QObject *page = nullptr) {
        auto detail = std::make_unique<CollectionDetailBackend>();
        detail->setScope(station->scope.get());
        detail->setEvent(kEventMap);
        detail->setCollection(collection_dialogs::toVariant(shown));
        // The page, when given, is what the detail refreshes after a delete; null leaves it out.
        detail->setChangeTarget(page);
        detail->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return !detail->loading(); }));
        return detail;
    }
    int requests(const std::string &path) { return cloud.count(path); }
    // Requests for the event's collection list (its pages).
    int listings() {
        int n = 0;
        for (const fake_cloud::Request &r : cloud.requests("/api/events/PARTY/collections"))
            n += r.path == "/api/events/PARTY/collections";
        return n;
    }
};

// ---- The page ----

TEST_F(Collections, FirstVisitLoadsEverythingOnceAndACachedListShowsWithoutTheCloud) {
    // Two collections a page, so three collections take two listing requests.
    cloud.setCollectionsPaging(2);
    cloud.addCollection(kEvent, cloudCollection("early", 7200));
    cloud.addCollection(kEvent, cloudCollection("untimed", std::nullopt));
    cloud.addCollection(kEvent, cloudCollection("late", 60));
    storedMembers(QStringLiteral("early"), {QStringLiteral("p1"), QStringLiteral("p2")});
    storedMembers(QStringLiteral("late"), {QStringLiteral("p2")});

    auto page = openPage();
    // Both pages, no lower bound, one photo listing per collection; newest first, the
    // one without a time last.
    EXPECT_EQ(listings(), 2);
    EXPECT_EQ(requests("/api/events/PARTY/photos/"), 3);
    EXPECT_EQ(idsOf(page->rows()), (QStringList{"late", "early", "untimed"}));
    EXPECT_EQ(idsOf(cache().value()), (QStringList{"late", "early", "untimed"}));
    EXPECT_EQ(page->bodyState(), QStringLiteral("grid"));
    // Membership is written onto the stored photos.
    EXPECT_EQ(membership(QStringLiteral("p1")), QStringList{"early"});
    // p2 belongs to both collections, and its ids follow the row order, late then early.
    EXPECT_EQ(membership(QStringLiteral("p2")), (QStringList{"late", "early"}));

    // The photo sync appends to the cache; a new visit shows it as it stands, asking nobody.
    cache().update([&](std::vector<Collection> &list) { list.push_back(collection(QStringLiteral("appended"))); });
    // Counted on the /api/events prefix, so any request about the event at all would raise it.
    const int before = cloud.count("/api/events");
    auto again = openPage();
    EXPECT_EQ(cloud.count("/api/events"), before);
    EXPECT_EQ(idsOf(again->rows()), (QStringList{"late", "early", "untimed", "appended"}));
}

TEST_F(Collections, IncrementalRefreshMergesRecentCollectionsByIdAndRemovesNothing) {
    const qint64 now = clock_now::nowUs();
    cache().set({collection(QStringLiteral("old"), now - 7200LL * 1'000'000),
                 collection(QStringLiteral("recent"), now - 600LL * 1'000'000)});
    auto page = openPage();
    EXPECT_EQ(cloud.count("/api/events"), 0);

    // The cloud renamed both; only the recent one is inside the half hour.
    cloud.addCollection(kEvent, cloudCollection("old", 7200, {{"name", "Old renamed"}}));
    cloud.addCollection(kEvent, cloudCollection("recent", 600, {{"name", "Recent renamed"}}));
    cloud.addCollection(kEvent, cloudCollection("untimed", std::nullopt));
    cloud.addCollection(kEvent, cloudCollection("new", 30));
    // A refresh with false is the incremental one: the fake cloud applies the lower bound, so old
    // is not returned and keeps its cached name, while recent is replaced, untimed passes and new
    // is added at the top.
    await(page->refreshFlow(false));
    EXPECT_EQ(idsOf(page->rows()), (QStringList{"new", "recent", "old", "untimed"}));
    EXPECT_EQ(cache().value()[1].name, QStringLiteral("Recent renamed"));
    EXPECT_EQ(cache().value()[2].name, QStringLiteral("Guest old"));
    // Membership only for what the bound let through.
    EXPECT_EQ(requests("/api/events/PARTY/photos/old"), 0);
    // Each collection the bound let through gets one photo listing, and old gets none.
    EXPECT_EQ(requests("/api/events/PARTY/photos/untimed"), 1);
    EXPECT_EQ(requests("/api/events/PARTY/photos/new"), 1);
    EXPECT_FALSE(page->refreshing());
}

TEST_F(Collections, OneCollectionsMembershipFailureIsOnlyLogged) {
    testing_support::LogCapture log;
    cloud.addCollection(kEvent, cloudCollection("broken", 100));
    cloud.addCollection(kEvent, cloudCollection("fine", 200));
    storedMembers(QStringLiteral("fine"), {QStringLiteral("p1")});
    cloud.setRouteFault("/api/events/PARTY/photos/broken", {fake_cloud::Fault::status, 500});

    auto page = openPage();
    // A failed photo listing for one collection is logged with its id and the cloud's status and
    // stops nothing else.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[collections] membership sync failed for broken: Failed to load collection photos (500)")));
    EXPECT_EQ(membership(QStringLiteral("p1")), QStringList{"fine"});
    EXPECT_EQ(idsOf(page->rows()), (QStringList{"broken", "fine"}));
    // The failure does not reach the page: the rows stay and no error text is set.
    EXPECT_TRUE(page->errorText().isEmpty());
}

TEST_F(Collections, AFailedRefreshShowsTheErrorStateWithoutRowsAndANoticeWithRows) {
    // With no cached rows, a failing listing leaves the page with nothing to show, so it shows the
    // error state and the exception text.
    cloud.setRouteFault("/api/events/PARTY/collections", {fake_cloud::Fault::status, 500});
    auto page = openPage();
    EXPECT_EQ(page->bodyState(), QStringLiteral("error"));
    EXPECT_EQ(page->errorText(), QStringLiteral("Exception: Failed to load collections (500)"));
    EXPECT_FALSE(page->refreshing());

    // "Retry" brings the rows.
    cloud.addCollection(kEvent, cloudCollection("c1", 60));
    await(page->refreshFlow(false));
    EXPECT_EQ(page->bodyState(), QStringLiteral("grid"));
    // A refresh that works after the error shows the grid and posts no notice.
    EXPECT_TRUE(snacks->seen.empty());

    cloud.setRouteFault("/api/events/PARTY/collections", {fake_cloud::Fault::status, 401});
    await(page->refreshFlow(false));
    // When rows are already shown, a failed refresh keeps them and the grid, and reports only in a
    // notice; 401 gives the session message.
    EXPECT_EQ(page->bodyState(), QStringLiteral("grid"));
    EXPECT_EQ(idsOf(page->rows()), QStringList{"c1"});
    EXPECT_FALSE(page->refreshing());
    ASSERT_TRUE(waitUntil([&] { return !snacks->seen.empty(); }));
    EXPECT_EQ(snacks->messages(),
              QStringList{"!Refresh failed: Exception: Session expired. Please log in again."});
}

TEST_F(Collections, DeleteAsksFirstAndTheDeletedCollectionLeavesTheCache) {
    cloud.addCollection(kEvent, cloudCollection("keep", 60));
    cloud.addCollection(kEvent, cloudCollection("gone", 120));
    auto page = openPage();
    DialogService &dialogs = station->dialogs();

    // Cancel in the confirm dialog sends no request at all.
    dialogs.script(DialogService::confirmDelete, QStringLiteral("Cancel"));
    await(page->deleteFlow(collection(QStringLiteral("gone"))));
    EXPECT_TRUE(cloud.requests("/api/events/PARTY/collections/gone").empty());

    cloud.setRouteFault("/api/events/PARTY/collections/gone", {fake_cloud::Fault::status, 500});
    dialogs.script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(page->deleteFlow(collection(QStringLiteral("gone"))));
    // A delete the cloud refuses with 500 leaves the row on the page.
    EXPECT_EQ(idsOf(page->rows()), (QStringList{"keep", "gone"}));

    dialogs.script(DialogService::confirmDelete, QStringLiteral("Delete"));
    // The listing count is taken before the delete that works, so the wait below sees the refresh
    // that follows it.
    const int before = listings();
    await(page->deleteFlow(collection(QStringLiteral("gone"))));
    EXPECT_EQ(cloud.requests("/api/events/PARTY/collections/gone").back().method, "DELETE");
    EXPECT_EQ(idsOf(page->rows()), QStringList{"keep"});
    EXPECT_EQ(idsOf(cache().value()), QStringList{"keep"});
    // The refresh that follows merges without bringing it back.
    ASSERT_TRUE(waitUntil([&] { return listings() > before && !page->refreshing(); }));
    EXPECT_EQ(idsOf(page->rows()), QStringList{"keep"});
    // Two notices in order: the refused delete, then the one that worked; cancelling posted none.
    ASSERT_TRUE(waitUntil([&] { return snacks->seen.size() == 2; }));
    EXPECT_EQ(snacks->messages(), (QStringList{"!Delete failed: Exception: Failed to delete collection (500)",
                                               "Collection deleted"}));
}

TEST_F(Collections, ACollectionDeletedWhileARefreshRunsStaysGoneWhenItLands) {
    cloud.addCollection(kEvent, cloudCollection("keep", 60));
    cloud.addCollection(kEvent, cloudCollection("gone", 120));
    auto page = openPage();
    ASSERT_EQ(idsOf(page->rows()), (QStringList{"keep", "gone"}));

    // The next listing is held until released, and answers as the cloud listed before the
    // delete: "gone" still in it (the delete is answered without the fake forgetting it).
    cloud.setRouteFault("/api/events/PARTY/collections", {fake_cloud::Fault::delay, 500, 120'000});
    cloud.setRouteFault("/api/events/PARTY/collections/gone",
                        {fake_cloud::Fault::status, 200, 0, -1, "{\"message\":\"Deleted\"}"});
    const int before = listings();
    QCoro::Task<void> refreshing = page->refreshFlow(false);
    // The delete is started only once the held listing request has reached the cloud, so the
    // refresh is really under way.
    ASSERT_TRUE(waitUntil([&] { return listings() > before; }));
    station->dialogs().script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(page->deleteFlow(collection(QStringLiteral("gone"))));
    EXPECT_EQ(idsOf(page->rows()), QStringList{"keep"});

    cloud.releaseDelays();
    // The held listing, still holding "gone", lands after the delete; the page and cache must keep
    // it removed.
    await(std::move(refreshing));
    ASSERT_TRUE(waitUntil([&] { return !page->refreshing(); }));
    EXPECT_EQ(idsOf(page->rows()), QStringList{"keep"});
    EXPECT_EQ(idsOf(cache().value()), QStringList{"keep"});
}

TEST_F(Collections, CoverIsTheNewestPhotoOnDiskAndTheBadgeCountsWhatTheCloudSays) {
    const QString folder = QDir(station->home.dataFolder()).filePath(kEvent);
    station->addPhoto(kEvent, QStringLiteral("older"), 60, 40);
    // Added after "older" and so the newest photo, but its file is removed, so the cover falls
    // back to older.jpg.
    station->addPhoto(kEvent, QStringLiteral("newest-gone"), 60, 40);
    QFile::remove(folder + QStringLiteral("/newest-gone.jpg"));
    // "counted" lists both photos, one of them without a file; "zero" and "given" list only the
    // one on disk.
    station->photos().syncCollectionMembership(kEvent, QStringLiteral("counted"), {"older", "newest-gone"});
    station->photos().syncCollectionMembership(kEvent, QStringLiteral("zero"), {"older"});
    station->photos().syncCollectionMembership(kEvent, QStringLiteral("given"), {"older"});
    Collection counted = collection(QStringLiteral("counted"));
    Collection zero = collection(QStringLiteral("zero"));
    zero.photoCount = 0;
    Collection given = collection(QStringLiteral("given"));
    given.photoCount = 7;
    Collection empty = collection(QStringLiteral("empty"));
    // A file address instead of a web address, with no members, so it gets neither a stored cover
    // nor a thumbnail.
    empty.thumbUrl = QStringLiteral("file:///etc/passwd");
    cache().set({counted, zero, given, empty});

    auto page = openPage();
    const struct {
        const char *id;
        int count;
        bool cover;
    } cases[] = {{"counted", 2, true}, {"zero", 0, true}, {"given", 7, true}, {"empty", 0, false}};
    for (const auto &c : cases) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(cardValue(*page, id, CollectionCardsModel::CountRole).toInt(), c.count) << c.id;
        const QString cover = cardValue(*page, id, CollectionCardsModel::CoverRole).toString();
        EXPECT_EQ(!cover.isEmpty(), c.cover) << c.id;
        if (c.cover) {
            EXPECT_TRUE(cover.endsWith(QStringLiteral("older.jpg"))) << cover.toStdString();
        }
    }
    // A thumbnail address that is no web address is never loaded.
    EXPECT_EQ(cardValue(*page, QStringLiteral("empty"), CollectionCardsModel::ThumbUrlRole).toString(), QString());
}

TEST_F(Collections, PagingAndTheSupportSearch) {
    auto rowsOf = [](int n, int matching) {
        std::vector<Collection> list;
        for (int i = 0; i < n; ++i) {
            // Ids are two-digit, c00 to c39, so they sort and read in order.
            Collection c = collection(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')));
            // Only the first `matching` rows have the mixed-case email the searches look for; the
            // others share one email.
            c.contactEmail = i < matching ? QStringLiteral("Ann.Lee%1@Example.com").arg(i) : QStringLiteral("bob@x.org");
            // Phones end in the row number, such as "+1 555 0103" for c03, which the phone search
            // case matches.
            c.contactPhone = QStringLiteral("+1 555 01%1").arg(i, 2, 10, QLatin1Char('0'));
            list.push_back(c);
        }
        return list;
    };
    struct Case {
        int rows, matching, pageSize;
        QString search;
        bool pagination;
        QString pageText;
        int cards;
    };
    const Case cases[] = {
        {16, 0, 16, {}, false, "Page 1 of 1", 16},
        {17, 0, 16, {}, true, "Page 1 of 2", 16},
        {40, 10, 8, QStringLiteral("ann.lee"), true, "Page 1 of 2", 8},
        {40, 10, 32, QStringLiteral("  ANN.LEE "), false, "Page 1 of 1", 10},
        {5, 0, 16, QStringLiteral("555 0103"), false, "Page 1 of 1", 1},
    };
    for (const Case &c : cases) {
        cache().set(rowsOf(c.rows, c.matching));
        auto page = openPage();
        page->setPageSize(c.pageSize);
        page->applySearch(c.search);
        SCOPED_TRACE(QStringLiteral("%1 rows, search \"%2\"").arg(c.rows).arg(c.search).toStdString());
        EXPECT_EQ(page->paginationShown(), c.pagination);
        EXPECT_EQ(page->pageText(), c.pageText);
        EXPECT_EQ(cardIds(*page).size(), c.cards);
        EXPECT_FALSE(page->canGoBack());
    }

    // 40 rows, 10 matching, by 8: the second page holds two, and goes no further.
    cache().set(rowsOf(40, 10));
    auto page = openPage();
    page->setPageSize(8);
    // Moving to page 2 first shows that a new search starts over on the first page.
    page->nextPage();
    page->applySearch(QStringLiteral("ann.lee"));
    EXPECT_EQ(page->page(), 0); // a new search starts on the first page
    page->nextPage();
    EXPECT_EQ(page->pageText(), QStringLiteral("Page 2 of 2"));
    // The second page of the 10 matches by 8 holds the ninth and tenth, c08 and c09.
    EXPECT_EQ(cardIds(*page), (QStringList{"c08", "c09"}));
    EXPECT_FALSE(page->canGoForward());
    EXPECT_TRUE(page->canGoBack());
    // A new page size also sends the page back to the first.
    page->setPageSize(32);
    EXPECT_EQ(page->page(), 0);
    page->applySearch(QStringLiteral("nobody"));
    EXPECT_EQ(page->bodyState(), QStringLiteral("noMatch"));
    EXPECT_EQ(page->noMatchText(), QStringLiteral("No collections match \"nobody\""));

    // Typing applies after the pause; clearing at once.
    station->print().debugMode.set(true);
    page->setSearchText(QStringLiteral("ANN.LEE1"));
    // A typed search is not applied at once: right after typing, the search text is still the last
    // applied one.
    EXPECT_EQ(page->searchText(), QStringLiteral("nobody"));
    // After the pause it becomes the lowered text; "ann.lee1" matches only c01, as the rows stop
    // at Ann.Lee9.
    ASSERT_TRUE(waitUntil([&] { return page->searchText() == QStringLiteral("ann.lee1"); }));
    EXPECT_EQ(page->matchCount(), 1);
    page->clearSearch();
    // Clearing needs no pause: all 40 match at once.
    EXPECT_EQ(page->matchCount(), 40);
}

TEST(CollectionsPage, ColumnsAgesAndDates) {
    const struct {
        qreal width;
        int columns;
    } widths[] = {{0, 1}, {219, 1}, {440, 2}, {1099, 4}, {1320, 6}, {4000, 6}};
    for (const auto &w : widths)
        EXPECT_EQ(CollectionsPageBackend::columnsFor(w.width), w.columns) << w.width;

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const qint64 minute = 60, hour = 3600, day = 86400;
    const struct {
        qint64 ago;
        const char *text;
    } ages[] = {{59, "just now"},          {-600, "just now"},         {60, "1 min ago"},
                {59 * minute, "59 min ago"}, {60 * minute, "1h ago"},    {24 * hour - minute, "23h ago"},
                {24 * hour, "1d ago"},       {6 * day + 23 * hour, "6d ago"}};
    for (const auto &a : ages)
        EXPECT_EQ(Formatting::relativeTime(now.addSecs(-a.ago), now), QString::fromLatin1(a.text)) << a.ago;
    // From a week on, the date; no time, no text.
    const QDateTime weekAgo = now.addDays(-7);
    // Seven days ago is shown as a local date with no time.
    EXPECT_EQ(Formatting::relativeTime(weekAgo, now), weekAgo.toLocalTime().toString(QStringLiteral("M/d/yy")));
    EXPECT_EQ(Formatting::relativeTime(std::nullopt, now), QString());

    // The card's second line: no blank before the marker.
    const QDateTime evening(QDate(2024, 3, 5), QTime(21, 7), Qt::LocalTime);
    // The hour in 12-hour form with no blank before AM or PM; midnight shows as 12.
    EXPECT_EQ(Formatting::shortDateTime(evening), QStringLiteral("3/5/24 9:07PM"));
    const QDateTime morning(QDate(2024, 11, 25), QTime(0, 30), Qt::LocalTime);
    EXPECT_EQ(Formatting::shortDateTime(morning), QStringLiteral("11/25/24 12:30AM"));
}

// A cloud thumbnail on a card, from loopback peers answering in their own ways: the
// picture at the card's width, or no picture (the card's placeholder) for an error status,
// a body that is no image, an address that is no web address, and a server that sends a
// byte now and then for longer than the limit.
TEST(CollectionsPage, CloudThumbnailsLoadOnlyWhatShowsWithinTheLimit) {
    const QByteArray jpeg = sample_photo::jpegBytes(sample_photo::wavyPhoto(1200, 1800, 5));
    enum class Answer { image, notFound, notAnImage, trickle };
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    Answer answer = Answer::image;
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            // A request is answered only once its whole head, up to the blank line, is in one
            // read.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            ++requests;
            // Every answer claims image/jpeg and gives a Content-Length, even the 404 and the body
            // that is no image.
            auto head = [](const char *status, qint64 length) {
                return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                       QByteArray::number(length) + "\r\n\r\n";
            };
            switch (answer) {
            case Answer::image: socket->write(head("200 OK", jpeg.size()) + jpeg); break;
            case Answer::notFound: socket->write(head("404 Not Found", 0)); break;
            case Answer::notAnImage: socket->write(head("200 OK", 9) + "not a jpg"); break;
            case Answer::trickle: {
                // The head promises the whole picture, then one byte follows every 50 ms, 20 bytes
                // a second, so a picture of any real size takes longer than the limit to arrive.
                socket->write(head("200 OK", jpeg.size()));
                auto *drip = new QTimer(socket);
                // The counter lives in the lambda, copied with the picture, so each timer tick
                // sends the next byte.
                QObject::connect(drip, &QTimer::timeout, socket, [socket, jpeg, sent = 0]() mutable {
                    if (sent < jpeg.size())
                        socket->write(jpeg.mid(sent++, 1));
                });
                drip->start(50);
                break;
            }
            }
        });
    });
    const QString served = QStringLiteral("http://127.0.0.1:%1/thumb.jpg").arg(server.serverPort());
    // The 1500 passed here is the limit the trickling answer outlasts.
    RemoteImageProvider provider(1500);
    const QString prefix = QStringLiteral("image://remote/");

    const struct {
        Answer answer;
        QString address;
        int width; // 0: no picture
        // requests is the number of requests that reached the loopback server for one case.
        int requests;
    } cases[] = {{Answer::image, served, 400, 1},
                 {Answer::notFound, served, 0, 1},
                 {Answer::notAnImage, served, 0, 1},
                 {Answer::image, QStringLiteral("file:///etc/hostname"), 0, 0},
                 {Answer::image, QStringLiteral("ftp://127.0.0.1/thumb.jpg"), 0, 0},
                 {Answer::trickle, served, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " " + std::to_string(int(c.answer)));
        answer = c.answer;
        requests = 0;
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(RemoteImageProvider::url(c.address).mid(prefix.size()), QSize(400, 0)));
        bool finished = false;
        QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        // A response without a texture factory counts as no picture, the same as a null image.
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        const QImage image = texture ? texture->image() : QImage();
        EXPECT_EQ(image.isNull() ? 0 : image.width(), c.width);
        EXPECT_EQ(requests, c.requests);
    }
}

// ---- The detail dialog ----

TEST_F(Collections, DetailShowsWhatIsOnDiskAndTheCloudsFreshCopy) {
    const QString folder = QDir(station->home.dataFolder()).filePath(kEvent);
    const QStringList five{"a1", "a2", "a3", "a4", "a5"};
    storedMembers(QStringLiteral("five"), five);
    // Two of the five files are removed, leaving a2, a3 and a5 on disk.
    QFile::remove(folder + QStringLiteral("/a1.jpg"));
    QFile::remove(folder + QStringLiteral("/a4.jpg"));
    storedMembers(QStringLiteral("lost"), {QStringLiteral("b1"), QStringLiteral("b2")});
    for (const char *gone : {"b1", "b2"})
        QFile::remove(folder + QLatin1Char('/') + QString::fromLatin1(gone) + QStringLiteral(".jpg"));
    storedMembers(QStringLiteral("one"), {QStringLiteral("c1")});
    storedMembers(QStringLiteral("none"), {});
    // The cloud knows only "five"; its fresh name and email replace what the dialog was given.
    cloud.addCollection(kEvent, cloudCollection("five", 60, {{"name", "Fresh name"}, {"email", "ann@example.com"}}));

    const struct {
        const char *id;
        const char *area;
        QStringList meta;
        const char *empty;
        const char *detail;
    } cases[] = {
        {"five", "grid", {"3 of 5 photos available locally"}, "", ""},
        {"lost", "empty", {"0 of 2 photos available locally"}, "No locally-cached photos for this collection",
         "2 photos in the cloud \u2014 sync them via the Photos tab"},
        {"one", "grid", {"1 photo"}, "", ""},
        {"none", "empty", {"0 photos"}, "No photos in this collection", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Membership comes from the dialog's own sync with the cloud.
        auto detail = openDetail(collection(QString::fromLatin1(c.id)));
        EXPECT_EQ(detail->photoArea(), QString::fromLatin1(c.area));
        QStringList meta;
        for (const QVariant &item : detail->metaItems())
            meta << item.toMap().value(QStringLiteral("text")).toString();
        EXPECT_EQ(meta, c.meta);
        if (QString::fromLatin1(c.area) == QLatin1String("empty")) {
            EXPECT_EQ(detail->emptyText(), QString::fromUtf8(c.empty));
            EXPECT_EQ(detail->emptyDetail(), QString::fromUtf8(c.detail));
        }
    }

    // The photos newest first; the cloud's copy replaces the given one; contacts only in
    // debug mode.
    auto detail = openDetail(collection(QStringLiteral("five")));
    // The fresh copy arrives after loading ends, so the title is waited for.
    ASSERT_TRUE(waitUntil([&] { return detail->title() == QStringLiteral("Fresh name"); }));
    QStringList shown;
    for (const Photo &photo : *detail->photos())
        shown << photo.fileId;
    // Newest first among the files on disk: a5, a3, a2, with a1 and a4 left out.
    EXPECT_EQ(shown, (QStringList{"a5", "a3", "a2"}));
    EXPECT_EQ(detail->metaItems().size(), 1);
    station->print().debugMode.set(true);
    // Switching debug mode on adds the contact line to the meta items of an open dialog.
    ASSERT_EQ(detail->metaItems().size(), 2);
    EXPECT_EQ(detail->metaItems()[1].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("ann@example.com"));
}

TEST_F(Collections, PrintingFromTheDetailAsksCopiesAndReportsOnlyWhatWasSent) {
    storedMembers(QStringLiteral("c"), {QStringLiteral("p1"), QStringLiteral("p2")});
    auto detail = openDetail(collection(QStringLiteral("c")));
    ASSERT_EQ(detail->photos()->size(), 2u);
    DialogService &dialogs = station->dialogs();
    const Photo newest = detail->photos()->front();

    // No printer: the notice only, no prompt.
    const std::optional<Printer> printer = station->print().selectedPrinter.value();
    station->print().selectedPrinter.set(std::nullopt);
    // With no printer selected, the flow posts a notice and never opens the copies prompt.
    await(detail->printFlow(std::nullopt));
    EXPECT_FALSE(dialogs.opened().contains(event_dialogs::copies));
    station->print().selectedPrinter.set(printer);
    // The printer is restored and its print sizes are waited for before the prints that follow.
    ASSERT_TRUE(waitUntil([&] { return !station->print().printSizes.isLoading(); }));

    // The copies prompt cancelled: nothing printed, the flag never left set.
    dialogs.script(event_dialogs::copies, QVariant());
    await(detail->printFlow(newest));
    EXPECT_TRUE(station->prints.isEmpty());
    EXPECT_FALSE(detail->printing());

    dialogs.script(event_dialogs::copies, 2);
    await(detail->printFlow(newest));
    dialogs.script(event_dialogs::copies, 1);
    await(detail->printFlow(newest));
    dialogs.script(event_dialogs::copies, 1);
    // No photo given prints all the collection's photos, one entry each, so the prints are 1 + 1 +
    // 2 = 4, the first with two copies.
    await(detail->printFlow(std::nullopt));
    ASSERT_EQ(station->prints.size(), 4);
    EXPECT_EQ(station->prints[0].copies(), 2);

    // A photo the printer refused is not reported as sent.
    station->failPrints = true;
    dialogs.script(event_dialogs::copies, 1);
    // The refused print adds no notice, so four notices stay: no printer, two copies, one copy,
    // two photos; the cancelled prompt also posted none.
    await(detail->printFlow(newest));
    EXPECT_FALSE(detail->printing());
    ASSERT_TRUE(waitUntil([&] { return snacks->seen.size() == 4; }));
    EXPECT_EQ(snacks->messages(), (QStringList{"No printer selected. Choose one in Printers.", "Sent to printer (2 copies)",
                                               "Sent to printer (1 copy)", "Sent 2 photos to printer"}));
}

TEST_F(Collections, DeletingFromTheDetailClosesItAndRefreshesThePage) {
    cloud.addCollection(kEvent, cloudCollection("keep", 60));
    cloud.addCollection(kEvent, cloudCollection("gone", 120));
    auto page = openPage();
    // The page is the detail's change target, so a delete from the detail refreshes it.
    auto detail = openDetail(collection(QStringLiteral("gone")), page.get());
    int closes = 0;
    QObject::connect(detail.get(), &CollectionDetailBackend::closeRequested, [&] { ++closes; });
    DialogService &dialogs = station->dialogs();

    cloud.setRouteFault("/api/events/PARTY/collections/gone", {fake_cloud::Fault::status, 500});
    dialogs.script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(detail->deleteFlow());
    // A delete the cloud refuses keeps the dialog open.
    EXPECT_EQ(closes, 0);

    const int before = listings();
    dialogs.script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(detail->deleteFlow());
    EXPECT_EQ(closes, 1);
    // A delete that works closes the dialog once and takes the collection out of the cache at
    // once.
    EXPECT_EQ(idsOf(cache().value()), QStringList{"keep"});
    // The page's refresh runs and leaves it out.
    ASSERT_TRUE(waitUntil([&] { return listings() > before && !page->refreshing(); }));
    EXPECT_EQ(idsOf(page->rows()), QStringList{"keep"});
    ASSERT_TRUE(waitUntil([&] { return snacks->seen.size() == 2; }));
    EXPECT_EQ(snacks->messages(), (QStringList{"!Delete failed: Exception: Failed to delete collection (500)",
                                               "Collection deleted"}));
}

// ---- The send dialog ----

TEST_F(Collections, SendGoesAsTypedAndLeavesOutWhatIsBlank) {
    Collection shown = collection(QStringLiteral("c"));
    shown.contactPhone = QStringLiteral("+15551234567");
    CollectionShareBackend share;
    share.setScope(station->scope.get());
    share.setEvent(kEventMap);
    share.setCollection(collection_dialogs::toVariant(shown));
    share.componentComplete();
    EXPECT_EQ(share.initialPhone(), QStringLiteral("+15551234567"));
    // The initial email is empty because the collection has no contact email.
    EXPECT_EQ(share.initialEmail(), QString());
    int closes = 0;
    QObject::connect(&share, &CollectionShareBackend::closeRequested, [&] { ++closes; });
    const std::string path = "/api/events/PARTY/collections/c/share";

    // A blank email and no phone send nothing and post the "enter at least one" notice.
    await(share.sendFlow(QStringLiteral("  "), QString()));
    EXPECT_EQ(cloud.count(path), 0);

    cloud.setRouteFault(QString::fromStdString(path), {fake_cloud::Fault::status, 500});
    // A send the cloud refuses with 500 keeps the dialog open and ends with sending false.
    await(share.sendFlow(QString(), QStringLiteral(" +15551234567, +447700900123 ")));
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(share.sending());

    await(share.sendFlow(QStringLiteral("  "), QStringLiteral(" +15551234567, +447700900123 ")));
    EXPECT_EQ(closes, 1);
    // Two requests: the refused one and this one; the blank send never reached the cloud.
    ASSERT_EQ(cloud.count(path), 2);
    EXPECT_EQ(ordered_json::parse(cloud.requests(path).back().body),
              (ordered_json{{"phones", "+15551234567, +447700900123"}}));
    ASSERT_TRUE(waitUntil([&] { return snacks->seen.size() == 3; }));
    EXPECT_EQ(snacks->messages(),
              (QStringList{"Enter at least one email or phone number",
                           "!Send failed: Exception: Failed to share collection (500)", "Collection sent successfully"}));
}

} // namespace
