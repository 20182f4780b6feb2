// Helpers for the collections page and the event dialogs in QML tests, as
// `collectionsFixture`: an event's collection cache filled as the cloud photo sync fills
// it, stored photos in a collection (with or without their files), logging in to the fake
// cloud, and flows that await the dialogs (their answers land in lastAnswer).
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "ui/collections/collection_dialogs.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/external_event_backend.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// Exposed to QML as `collectionsFixture`. Each ask method and `login` set lastAnswer to "pending"
// and start a coroutine. When the dialog or call answers, `finish` stores the result and emits
// `answered`.
class CollectionsFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant lastAnswer READ lastAnswer NOTIFY answered)
public:
    using QObject::QObject;

    // [{"id", "name", "photoCount", "email", "phone", "minutesAgo", "thumbUrl"}], any
    // field but "id" may be left out.
    Q_INVOKABLE void setCollections(AppScope *scope, const QString &eventcode, const QVariantList &list) {
        // Fields left out of an entry keep the Collection defaults; only `id` and the event code
        // are always set.
        std::vector<Collection> collections;
        for (const QVariant &entry : list) {
            const QVariantMap map = entry.toMap();
            Collection c;
            c.id = map.value(QStringLiteral("id")).toString();
            c.eventcode = eventcode;
            if (map.contains(QStringLiteral("name")))
                c.name = map.value(QStringLiteral("name")).toString();
            if (map.contains(QStringLiteral("photoCount")))
                c.photoCount = map.value(QStringLiteral("photoCount")).toLongLong();
            if (map.contains(QStringLiteral("email")))
                c.contactEmail = map.value(QStringLiteral("email")).toString();
            if (map.contains(QStringLiteral("phone")))
                c.contactPhone = map.value(QStringLiteral("phone")).toString();
            if (map.contains(QStringLiteral("thumbUrl")))
                c.thumbUrl = map.value(QStringLiteral("thumbUrl")).toString();
            if (map.contains(QStringLiteral("minutesAgo")))
                c.createdAt = clock_now::nowUs() - map.value(QStringLiteral("minutesAgo")).toLongLong() * 60'000'000;
            collections.push_back(c);
        }
        // Replaces the whole cached list for the event; an empty list clears it.
        api(scope)->collectionsFor(eventcode).set(std::move(collections));
    }

    // `count` photos of the event in the collection, 40 x 30, their files kept or not.
    Q_INVOKABLE void addMembers(AppScope *scope, const QString &eventcode, const QString &collectionId, int count,
                                bool withFiles) {
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const QString folder = QDir(scope->directory()).filePath(eventcode);
        QDir().mkpath(folder);
        Store events = scope->database()->store(EventsController::storeName);
        // Adds a bare event record named by its code when the events store has none, so the photos
        // belong to a known event.
        if (!events.get(eventcode))
            events.put(eventcode, Event(eventcode, eventcode).toMap());
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            // An id such as "ev-c1-0": event code, collection id and index.
            const QString id = QStringLiteral("%1-%2-%3").arg(eventcode, collectionId).arg(i);
            QImage image(40, 30, QImage::Format_RGB32);
            // Hue steps of 53 degrees modulo 360 give neighbouring photos different colours: 0,
            // 53, 106, and at i = 7 it wraps to 11.
            image.fill(QColor::fromHsv((i * 53) % 360, 180, 230));
            const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".jpg");
            image.save(path, "JPEG");
            Photo photo;
            photo.id = photo.fileId = photo.address = id;
            photo.eventcode = eventcode;
            photo.width = 40;
            photo.height = 30;
            photo.path = path;
            // Timestamps one second apart in microseconds, from a fixed base.
            photo.timestamp = 1'700'000'000'000'000 + qint64(i) * 1'000'000;
            photos->_addPhoto(photo);
            // The file is deleted only after `_addPhoto`, so the photo stays stored with a path to
            // a missing file.
            if (!withFiles)
                QFile::remove(path);
            ids << id;
        }
        // Puts all the ids just made into the collection's membership.
        photos->syncCollectionMembership(eventcode, collectionId, ids);
    }

    // Logs the scope in to the fake cloud (shellFixture.startCloud before the scope).
    Q_INVOKABLE void login(AppScope *scope) {
        // Setting "pending" emits nothing; only `finish` emits `answered`.
        _lastAnswer = QStringLiteral("pending");
        loginFlow(scope);
    }

    // Dialogs opened the way their screens open them; nothing waits for these.
    Q_INVOKABLE void openDetail(AppScope *scope, const QVariantMap &event, const QVariantMap &collection) {
        collection_dialogs::showCollectionDetailDialog(*scope->dialogs(), event, collection_dialogs::fromVariant(collection),
                                                       nullptr);
    }
    Q_INVOKABLE void openShare(AppScope *scope, const QVariantMap &event, const QVariantMap &collection) {
        collection_dialogs::showCollectionShareDialog(*scope->dialogs(), event, collection_dialogs::fromVariant(collection));
    }
    Q_INVOKABLE void openAutoprint(AppScope *scope, const QString &eventcode) {
        event_dialogs::showCloudAutoprintDialog(*scope->dialogs(), eventcode);
    }

    // Flows that wait for an answer.
    Q_INVOKABLE void askSearch(AppScope *scope) {
        _lastAnswer = QStringLiteral("pending");
        search(scope);
    }
    // lastAnswer: "cancel", "all" or the start's milliseconds since the epoch.
    Q_INVOKABLE void askSyncOptions(AppScope *scope) {
        _lastAnswer = QStringLiteral("pending");
        syncOptions(scope);
    }
    Q_INVOKABLE void askExternalEvent(AppScope *scope) {
        _lastAnswer = QStringLiteral("pending");
        externalEvent(scope);
    }
    // Milliseconds as a double, the number type QML scripts use.
    Q_INVOKABLE double nowMs() const { return double(clock_now::nowMs()); }

    QVariant lastAnswer() const { return _lastAnswer; }

signals:
    void answered();

private:
    static QuillonApiController *api(AppScope *scope) {
        return qobject_cast<QuillonApiController *>(scope->quillonApiController());
    }
    void finish(QVariant answer) {
        _lastAnswer = std::move(answer);
        emit answered();
    }
    // Uses fixed credentials. lastAnswer becomes the refusal message when the login is refused, or
    // `true` otherwise.
    QCoro::Task<void> loginFlow(QPointer<AppScope> scope) {
        const QString email = QStringLiteral("op@example.com"), password = QStringLiteral("s3cret pass");
        const std::optional<QString> refused = co_await api(scope)->login(email, password);
        finish(refused ? QVariant(*refused) : QVariant(true));
    }
    QCoro::Task<void> search(QPointer<AppScope> scope) {
        const std::optional<QString> code = co_await event_dialogs::showSearchEventsDialog(*scope->dialogs());
        // A search that ends without a code leaves an empty QVariant.
        finish(code ? QVariant(*code) : QVariant());
    }
    QCoro::Task<void> syncOptions(QPointer<AppScope> scope) {
        const event_dialogs::SyncChoice choice = co_await event_dialogs::showSyncDownloadLimitDialog(*scope->dialogs());
        switch (choice.kind) {
        case event_dialogs::SyncChoice::cancel: finish(QStringLiteral("cancel")); break;
        case event_dialogs::SyncChoice::allImages: finish(QStringLiteral("all")); break;
        // Milliseconds since the epoch as a double, so QML compares it with `nowMs`.
        case event_dialogs::SyncChoice::since: finish(double(choice.start.toMSecsSinceEpoch())); break;
        }
    }
    QCoro::Task<void> externalEvent(QPointer<AppScope> scope) {
        const bool made = co_await external_event::showExternalEventDialog(*scope->dialogs());
        finish(made);
    }

    QVariant _lastAnswer;
};

// Runs the setup for each engine the QML tests create; the fixture is parented to that engine, so
// it is deleted with it.
const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("collectionsFixture"), new CollectionsFixture(engine));
});

} // namespace

#include "collections_fixture.moc"
