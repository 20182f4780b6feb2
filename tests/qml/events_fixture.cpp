// Helpers for the event screens' QML tests, as `eventsFixture`: events and photos stored
// through the scope's own controllers (real JPEG files in the event folders), debug mode,
// and flows that await the event dialogs.
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "platform/database.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "ui/events/event_dialogs.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

class EventsFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant lastAnswer READ lastAnswer NOTIFY answered)
public:
    using QObject::QObject;

    // `count` photos of the event, 40 x 30, ids "<code>-0" (oldest) to "<code>-<count-1>".
    // With 0, the event alone.
    Q_INVOKABLE void addPhotos(AppScope *scope, const QString &eventcode, int count) {
        addEvent(scope, eventcode);
        for (int i = 0; i < count; ++i)
            addPhoto(scope, eventcode, QStringLiteral("%1-%2").arg(eventcode).arg(i), 40, 30,
                     QColor::fromHsv((i * 37) % 360, 200, 220), 1'700'000'000'000'000 + qint64(i) * 1'000'000);
    }
    // One more photo of the event, w x h, with this id (newer than those of addPhotos).
    Q_INVOKABLE void addPhotoOfSize(AppScope *scope, const QString &eventcode, const QString &id, int w, int h) {
        addPhoto(scope, eventcode, id, w, h, Qt::darkCyan, 1'700'000'100'000'000);
    }
    // One more photo of the event, 40 x 30, with this id and `contacts` guest phones and as
    // many e-mail addresses.
    Q_INVOKABLE void addPhotoWithContacts(AppScope *scope, const QString &eventcode, const QString &id, int contacts) {
        QStringList phones, emails;
        for (int i = 0; i < contacts; ++i) {
            phones << QStringLiteral("+1 555 01%1").arg(i, 2, 10, QLatin1Char('0'));
            emails << QStringLiteral("guest%1@example.com").arg(i);
        }
        addPhoto(scope, eventcode, id, 40, 30, Qt::darkMagenta, 1'700'000'100'000'000, phones, emails);
    }
    Q_INVOKABLE void setDebugMode(AppScope *scope, bool on) { scope->printController()->debugMode.set(on); }
    // Watches the cloud event (as syncing it does); false when refused.
    Q_INVOKABLE bool watch(AppScope *scope, const QString &eventcode) {
        auto *api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
        return api->isWatching(eventcode) || api->toggleWatchingEvent(eventcode);
    }
    Q_INVOKABLE int watchedCount(AppScope *scope) const {
        return int(qobject_cast<QuillonApiController *>(scope->quillonApiController())->watchingEventcodes().value().size());
    }

    Q_INVOKABLE void askCopies(AppScope *scope) {
        _lastAnswer = QStringLiteral("pending");
        copies(scope);
    }
    QVariant lastAnswer() const { return _lastAnswer; }

signals:
    void answered();

private:
    // The event's record and folder, unless they are there.
    static void addEvent(AppScope *scope, const QString &eventcode) {
        QDir().mkpath(QDir(scope->directory()).filePath(eventcode));
        Store events = scope->database()->store(EventsController::storeName);
        if (!events.get(eventcode))
            events.put(eventcode, Event(eventcode, eventcode).toMap());
    }
    // A real JPEG in the event's folder, stored as the event's photo.
    static void addPhoto(AppScope *scope, const QString &eventcode, const QString &id, int w, int h, const QColor &colour,
                         qint64 timestampUs, const QStringList &phones = {}, const QStringList &emails = {}) {
        addEvent(scope, eventcode);
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const QString folder = QDir(scope->directory()).filePath(eventcode);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".jpg");
        image.save(path, "JPEG");
        Photo photo;
        photo.id = photo.fileId = photo.address = id;
        photo.eventcode = eventcode;
        photo.width = w;
        photo.height = h;
        photo.path = path;
        photo.timestamp = timestampUs;
        photo.phones = phones;
        photo.emails = emails;
        photos->_addPhoto(photo);
    }

    QCoro::Task<void> copies(QPointer<AppScope> scope) {
        const std::optional<int> answer = co_await event_dialogs::showCopiesDialog(*scope->dialogs());
        _lastAnswer = answer ? QVariant(*answer) : QVariant();
        emit answered();
    }

    QVariant _lastAnswer;
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("eventsFixture"), new EventsFixture(engine));
});

} // namespace

#include "events_fixture.moc"
