#include "ui/kiosk/kiosk_screen_backend.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/database_reader.h"
#include "platform/log.h"
#include "ui/kiosk/kiosk_dialogs.h"
#include "ui/thumbnail_provider.h"
#include "ui/window_manager.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QMouseEvent>
#include <QPromise>
#include <QQmlEngine>
#include <QThreadPool>
#include <QTouchEvent>

#include <algorithm>
#include <unordered_set>

namespace {

// Kiosk loads run here, one after another. Its thread stays: one that expired after a quiet
// spell would be made again by the next load, on the app thread (seen holding it 37 ms on a
// busy machine).
QThreadPool &loadPool() {
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
    return pool;
}

constexpr int mousePointer = -1;

} // namespace

KioskTiming &KioskTiming::current() {
    static KioskTiming timing;
    return timing;
}

// ---- Loads ----

class KioskPhotoLoader {
public:
    explicit KioskPhotoLoader(QString path) : _path(std::move(path)) {}

    struct Result {
        KioskPhotoListModel::Difference shared;
        std::vector<KioskPhoto> middle;
        // Records read from the store.
        int read = 0;
        QString error;
    };

    // On the worker: the list for the query, and its difference to the list of the last
    // load that succeeded. With the same query as then and the store's changes since then
    // known key by key, only those records are read and the rest of the list is kept;
    // otherwise the whole query is read.
    Result load(std::optional<QString> eventcode, bool empty, const StoreChange &change) {
        Result result;
        try {
            std::vector<Entry> next;
            if (!empty) {
                Filter filter = Filter::notNull(QStringLiteral("path"));
                if (eventcode)
                    filter = Filter::equals(QStringLiteral("eventcode"), *eventcode) && filter;
                if (!_reader)
                    _reader = std::make_unique<DatabaseReader>(_path);
                const bool sameQuery = _listedFor && _listedFor->eventcode == eventcode && !_listedFor->empty;
                if (change.whole || !sameQuery) {
                    Finder finder(filter);
                    finder.sortedBy(QStringLiteral("timestamp"), SortOrder::Descending);
                    next = entries(_reader->find(PhotoController::photoStore, finder), result.read);
                } else {
                    next = merged(change.keys, filter, result.read);
                }
            }
            result.shared = KioskPhotoListModel::difference(_listed, next, [](const Entry &a, const Entry &b) {
                return a.photo == b.photo || KioskPhotoListModel::sameRow(*a.photo, *b.photo);
            });
            // Rows that stay keep the photo the list model shows, so both lists hold the
            // same photos (and a full read does not keep a second copy of them).
            const size_t prefix = size_t(result.shared.prefix), suffix = size_t(result.shared.suffix);
            for (size_t i = 0; i < prefix; ++i)
                next[i].photo = _listed[i].photo;
            for (size_t i = 0; i < suffix; ++i)
                next[next.size() - 1 - i].photo = _listed[_listed.size() - 1 - i].photo;
            for (size_t i = prefix; i < next.size() - suffix; ++i)
                result.middle.push_back(next[i].photo);
            _listed = std::move(next);
            _listedFor = Listed{eventcode, empty};
        } catch (const std::exception &e) {
            result = Result{};
            result.error = failureText(e);
        }
        return result;
    }

private:
    // A listed photo with what orders it as the store's query does: "timestamp" descending
    // (records without one last), then the key.
    struct Entry {
        KioskPhoto photo;
        std::optional<qint64> timestamp;
        DbKey key;
    };
    static bool before(const Entry &a, const Entry &b) {
        if (a.timestamp.has_value() != b.timestamp.has_value())
            return a.timestamp.has_value();
        if (a.timestamp && *a.timestamp != *b.timestamp)
            return *a.timestamp > *b.timestamp;
        // Keys: integers before texts, texts by their bytes.
        if (a.key.isInt() != b.key.isInt())
            return a.key.isInt();
        if (a.key.isInt())
            return a.key.toInt() < b.key.toInt();
        return a.key.toText().toUtf8() < b.key.toText().toUtf8();
    }
    struct KeyHash {
        size_t operator()(const DbKey &key) const { return key.isInt() ? qHash(key.toInt()) : qHash(key.toText()); }
    };

    // The listed photos among the records (unreadable ones fail the load, photos without a
    // file are left out).
    static std::vector<Entry> entries(const std::vector<DbRecord> &records, int &read) {
        read += int(records.size());
        std::vector<Entry> listed;
        listed.reserve(records.size());
        for (const DbRecord &record : records) {
            auto photo = std::make_shared<KioskListedPhoto>(
                KioskListedPhoto{Photo::fromMap(record.value), record.key.toString()});
            if (photo->path)
                listed.push_back({std::move(photo), model_json::integerValue(model_json::valueAt(record.value, "timestamp")), record.key});
        }
        return listed;
    }

    // The last list with the changed records taken out and read again.
    std::vector<Entry> merged(const std::vector<DbKey> &keys, const Filter &filter, int &read) {
        const std::unordered_set<DbKey, KeyHash> changed(keys.begin(), keys.end());
        std::vector<Entry> fresh =
            entries(_reader->findKeys(PhotoController::photoStore, {changed.begin(), changed.end()}, filter), read);
        std::sort(fresh.begin(), fresh.end(), before);
        std::vector<Entry> kept;
        kept.reserve(_listed.size());
        std::copy_if(_listed.begin(), _listed.end(), std::back_inserter(kept),
                     [&](const Entry &entry) { return !changed.contains(entry.key); });
        std::vector<Entry> next;
        next.reserve(kept.size() + fresh.size());
        std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), std::back_inserter(next), before);
        return next;
    }

    struct Listed {
        std::optional<QString> eventcode;
        bool empty = false;
    };
    QString _path;
    std::unique_ptr<DatabaseReader> _reader;
    // The list of the last load that succeeded, and its query.
    std::vector<Entry> _listed;
    std::optional<Listed> _listedFor;
};

// ---- KioskScreenBackend ----

KioskScreenBackend::KioskScreenBackend(QObject *parent)
    : ScopeBackend(parent), _timing(KioskTiming::current()), _hold(_timing.hold.count()) {
    _holdDone.setSingleShot(true);
    _holdDone.setInterval(_timing.hold);
    connect(&_holdDone, &QTimer::timeout, this, &KioskScreenBackend::_holdCompleted);
    _holdFrame.setInterval(_timing.holdFrame);
    connect(&_holdFrame, &QTimer::timeout, this, &KioskScreenBackend::holdChanged);
    _reload.setInterval(_timing.reload);
    connect(&_reload, &QTimer::timeout, this, [this] { loadPhotos(); });
    _inactivity.setSingleShot(true);
    connect(&_inactivity, &QTimer::timeout, this, &KioskScreenBackend::_inactivityFired);
    _settling.setSingleShot(true);
    _settling.setInterval(_timing.viewSettle);
    connect(&_settling, &QTimer::timeout, this, &KioskScreenBackend::settlingChanged);
}

KioskScreenBackend::~KioskScreenBackend() {
    _close();
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

PrintController *KioskScreenBackend::_print() const { return scope() ? scope()->printController() : nullptr; }

PhotoController *KioskScreenBackend::_photoController() const {
    return scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
}

void KioskScreenBackend::attach() {
    PrintController *print = _print();
    if (!print || !scope()->database())
        return;
    _open = true;
    scope()->setKioskActive(true);
    if (QQmlEngine *engine = qmlEngine(this))
        ThumbnailProvider::install(engine);
    _loader = std::make_shared<KioskPhotoLoader>(scope()->database()->path());
    onStoreChange(*scope()->database(), PhotoController::photoStore, this,
                  [this](const StoreChange &change) { _pending.add(change); });
    for (ReactiveBase *setting : std::initializer_list<ReactiveBase *>{
             &print->kioskSlideshowEnabled, &print->kioskSlideshowInterval, &print->kioskIdleVideoPath})
        _connections.push_back(connect(setting, &ReactiveBase::changed, this, &KioskScreenBackend::settingsChanged));
    emit settingsChanged();
    _holdWindowOpen(true);
    if (_firstFrame)
        firstFrameDrawn();
}

// While the kiosk is open, the window refuses to be closed from outside.
void KioskScreenBackend::_holdWindowOpen(bool held) {
    QPointer<QWindow> wanted = held && _open ? _window : QPointer<QWindow>();
    if (_heldWindow == wanted)
        return;
    WindowManager *windows = scope() ? scope()->windowManager() : nullptr;
    if (windows && _heldWindow)
        windows->releaseHold(_heldWindow);
    _heldWindow = windows ? wanted : QPointer<QWindow>();
    if (_heldWindow)
        windows->holdOpen(_heldWindow);
}

void KioskScreenBackend::_close() {
    if (!_open)
        return;
    _open = false;
    if (scope())
        scope()->setKioskActive(false);
    _reload.stop();
    _inactivity.stop();
    _settling.stop();
    _holdDone.stop();
    _holdFrame.stop();
    _hold.reset();
    _holdWindowOpen(false);
}

void KioskScreenBackend::setWindow(QWindow *window) {
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (_window)
        _window->installEventFilter(this);
    _holdWindowOpen(true);
    emit windowChanged();
}

// ---- What is shown ----

QString KioskScreenBackend::viewKey() const {
    if (_state == KioskState::preview && _selected)
        return QStringLiteral("preview-") + _selected->id;
    return stateName();
}

QVariantMap KioskScreenBackend::selectedPhoto() const {
    if (!_selected)
        return {};
    return {{QStringLiteral("photoId"), _selected->id},
            {QStringLiteral("eventcode"), _selected->eventcode},
            {QStringLiteral("path"), _selected->path.value_or(QString())}};
}

bool KioskScreenBackend::slideshowEnabled() const {
    const PrintController *print = _print();
    return !print || print->kioskSlideshowEnabled.value();
}

int KioskScreenBackend::slideshowInterval() const {
    const PrintController *print = _print();
    return print ? print->kioskSlideshowInterval.value() : 5;
}

QString KioskScreenBackend::idleVideoPath() const {
    const PrintController *print = _print();
    return print ? print->kioskIdleVideoPath.value().value_or(QString()) : QString();
}

void KioskScreenBackend::_setState(KioskState state, std::optional<std::optional<Photo>> selected) {
    const QString shown = viewKey();
    if (selected)
        _selected = *selected;
    // A preview needs a photo; without one the gallery shows.
    if (state == KioskState::preview && !_selected)
        state = KioskState::gallery;
    _state = state;
    // The view coming in settles before it takes a press.
    if (viewKey() != shown && _timing.viewSettle.count() > 0) {
        const bool was = _settling.isActive();
        _settling.start();
        if (!was)
            emit settlingChanged();
    }
    emit stateChanged();
}

void KioskScreenBackend::_updateStateFromPhotos() {
    if (!_open)
        return;
    if (_photos.rowCount() == 0 && (_state == KioskState::slideshow || _state == KioskState::gallery))
        _setState(KioskState::idle);
}

// ---- Loads ----

KioskScreenBackend::Query KioskScreenBackend::_query() const {
    Query query;
    const PrintController *print = _print();
    if (print && print->kioskPhotoSource.value() == KioskPhotoSource::selectedEvent) {
        const std::optional<QString> code = print->kioskSelectedEventcode.value();
        if (!code || code->isEmpty())
            query.empty = true;
        else
            query.eventcode = code;
    }
    return query;
}

void KioskScreenBackend::firstFrameDrawn() {
    _firstFrame = true;
    if (!_open || _reload.isActive())
        return;
    loadPhotos();
    _reload.start();
}

QCoro::Task<void> KioskScreenBackend::loadPhotos() {
    if (!_open || !_loader)
        co_return;
    if (_loading) {
        _loadAgain = true;
        co_return;
    }
    const Query query = _query();
    // Nothing changed since the last load: its list is still the answer.
    if (!_pending.whole && _pending.keys.empty() && _lastQuery == query) {
        _updateStateFromPhotos();
        emit photosLoaded();
        co_return;
    }
    QPointer<KioskScreenBackend> self(this);
    _loading = true;
    const StoreChange change = std::exchange(_pending, StoreChange{});
    ++_loadsStarted;
    // The result stays on the worker's side until it is taken here (no copy of the list).
    auto slot = std::make_shared<KioskPhotoLoader::Result>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    loadPool().start([promise, slot, loader = _loader, query, change] {
        *slot = loader->load(query.eventcode, query.empty, change);
        promise->finish();
    });
    co_await done;
    if (!self)
        co_return;
    KioskPhotoLoader::Result result = std::move(*slot);
    _loading = false;
    if (!result.error.isEmpty()) {
        // The list stays as it was; the next tick reads it all again.
        _pending.markWhole();
        devLog(QStringLiteral("[kiosk] Failed to load photos: ") + result.error);
    } else if (_open) {
        QElapsedTimer applying;
        applying.start();
        _photos.apply(result.shared, std::move(result.middle));
        _lastQuery = query;
        _updateStateFromPhotos();
        _lastApplyNs = applying.nsecsElapsed();
        _lastLoadRead = result.read;
        emit photosLoaded();
    }
    if (_loadAgain && _open) {
        _loadAgain = false;
        loadPhotos();
    }
}

// ---- Timers ----

void KioskScreenBackend::_resetInactivityTimer() {
    _inactivity.stop();
    if (!_open)
        return;
    const PrintController *print = _print();
    const int seconds = print ? print->kioskInactivityTimeout.value() : 30;
    _inactivity.start(std::max(0, seconds) * _timing.secondMs);
}

void KioskScreenBackend::_inactivityFired() {
    if (!_open || _state == KioskState::idle)
        return;
    _setState(KioskState::idle, std::optional<Photo>());
}

// ---- Pointers ----

bool KioskScreenBackend::eventFilter(QObject *watched, QEvent *event) {
    // Observed only: the event always goes on to whatever control it is for.
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        for (const QEventPoint &point : touch->points()) {
            const QPointF at = point.scenePosition();
            switch (point.state()) {
            case QEventPoint::Pressed: pointerDown(point.id(), at.x(), at.y()); break;
            case QEventPoint::Updated: pointerMove(point.id(), at.x(), at.y()); break;
            case QEventPoint::Released: pointerEnd(point.id()); break;
            default: break;
            }
        }
        break;
    }
    case QEvent::TouchCancel: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        for (const QEventPoint &point : touch->points())
            pointerEnd(point.id());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Touches already came as touches.
        if (mouse->source() != Qt::MouseEventNotSynthesized)
            break;
        const QPointF at = mouse->scenePosition();
        if (event->type() == QEvent::MouseButtonPress)
            pointerDown(mousePointer, at.x(), at.y());
        else if (event->type() == QEvent::MouseMove && mouse->buttons() != Qt::NoButton)
            pointerMove(mousePointer, at.x(), at.y());
        else if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
            pointerEnd(mousePointer);
        break;
    }
    default: break;
    }
    return false;
}

void KioskScreenBackend::pointerDown(int id, qreal x, qreal y) {
    // Touches on the kiosk's own dialogs are the dialog's, not the kiosk's.
    if (!_open || _dialogsOpen > 0)
        return;
    if (_hintShown) {
        _hintShown = false;
        emit hintShownChanged();
    }
    // A pointer of the wake that goes down again lost its release (a mouse whose release
    // went elsewhere): this is a new press, and it acts.
    if (_waking && std::find(_wakingPointers.begin(), _wakingPointers.end(), id) != _wakingPointers.end()) {
        _wakingPointers.clear();
        _waking = false;
        emit wakingChanged();
    }
    if (_state == KioskState::idle && _photos.rowCount() > 0) {
        // This press only wakes: the view it opens sees nothing of it, nor of other
        // fingers that join it, until they have all lifted.
        _wakingPointers.clear();
        _waking = true;
        emit wakingChanged();
        _setState(slideshowEnabled() ? KioskState::slideshow : KioskState::gallery);
    }
    if (_waking)
        _wakingPointers.push_back(id);
    _resetInactivityTimer();
    if (_hold.pointerDown(id, QPointF(x, y), clock_now::nowMs())) {
        _holdDone.start();
        _holdFrame.start();
        emit holdChanged();
    }
}

void KioskScreenBackend::pointerMove(int id, qreal x, qreal y) {
    if (!_open)
        return;
    const bool running = _hold.running();
    _hold.pointerMove(id, QPointF(x, y));
    if (running)
        emit holdChanged();
}

void KioskScreenBackend::pointerEnd(int id) {
    if (!_open)
        return;
    if (std::erase(_wakingPointers, id) > 0 && _wakingPointers.empty()) {
        // The views take input again once this release has gone by them.
        QMetaObject::invokeMethod(this, [this] {
            if (_waking && _wakingPointers.empty()) {
                _waking = false;
                emit wakingChanged();
            }
        }, Qt::QueuedConnection);
    }
    if (_hold.pointerEnd(id)) {
        _holdDone.stop();
        _holdFrame.stop();
        emit holdChanged();
    }
}

double KioskScreenBackend::holdProgress() const { return _hold.progress(clock_now::nowMs()); }

void KioskScreenBackend::_holdCompleted() {
    _stopHold();
    if (_open)
        showExitDialog();
}

void KioskScreenBackend::_stopHold() {
    _hold.reset();
    _holdDone.stop();
    _holdFrame.stop();
    emit holdChanged();
}

// ---- Views' actions ----

void KioskScreenBackend::tapSlideshow() {
    if (!_open || _photos.rowCount() == 0)
        return;
    _setState(KioskState::gallery);
    _resetInactivityTimer();
}

void KioskScreenBackend::selectPhoto(const QString &key) {
    if (!_open)
        return;
    // By the record's key: under "All Events" two sources can each send a photo of one id.
    const Photo *photo = _photos.at(_photos.rowOfKey(key));
    if (!photo)
        return;
    _setState(KioskState::preview, std::optional<Photo>(*photo));
    _resetInactivityTimer();
}

void KioskScreenBackend::galleryBack() {
    if (!_open || !slideshowEnabled())
        return;
    _setState(KioskState::slideshow);
    _resetInactivityTimer();
}

void KioskScreenBackend::previewBack() {
    if (!_open)
        return;
    // The photo stays selected, no longer shown.
    _setState(KioskState::gallery);
    _resetInactivityTimer();
}

void KioskScreenBackend::printSelected() {
    if (_open && _selected && _state == KioskState::preview)
        handlePrint(*_selected);
}

void KioskScreenBackend::exitCornerLongPressed() {
    if (_open)
        showExitDialog();
}

// ---- Guest print ----

QCoro::Task<void> KioskScreenBackend::handlePrint(Photo photo) {
    if (_printing || !_open)
        co_return;
    QPointer<KioskScreenBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    _printing = true;
    emit printingChanged();
    _inactivity.stop();
    ++_dialogsOpen;
    _stopHold();
    const std::optional<int> copies = co_await kiosk_dialogs::showKioskCopiesDialog(*scope->dialogs());
    if (!self)
        co_return;
    --_dialogsOpen;
    if (copies && _open && scope) {
        // The guest is back at the photos at once, while the print runs.
        _setState(slideshowEnabled() ? KioskState::slideshow : KioskState::gallery, std::optional<Photo>());
        try {
            PhotoController *photos = _photoController();
            PrintController *print = _print();
            if (!photos || !print)
                throw AppError(QStringLiteral("The station is shutting down"));
            PrintRoadOptions options;
            options.manual = true;
            options.includeQr = true;
            options.sizeOverrides = photos->getSizeOverrides(photo.eventcode);
            const std::vector<Photo> one{photo};
            const int count = *copies;
            // The print road reports the outcome through its own notices.
            co_await print->print(one, count, options);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[kiosk] Guest print failed: ") + failureText(e));
        }
        if (!self)
            co_return;
    }
    _printing = false;
    emit printingChanged();
    _resetInactivityTimer();
}

// ---- Exit ----

QCoro::Task<void> KioskScreenBackend::showExitDialog() {
    QPointer<KioskScreenBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    PrintController *print = _print();
    // One keypad at a time: a corner press during a hold opens no second one.
    if (!_open || !scope || !print || _keypadOpen)
        co_return;
    const int length = int(print->kioskPin.value().size());
    ++_dialogsOpen;
    _keypadOpen = true;
    _stopHold();
    QPointer<QObject> guard = &_pinGuard;
    const std::optional<bool> right = co_await kiosk_dialogs::showKioskPinDialog(*scope->dialogs(), length, guard);
    if (!self)
        co_return;
    --_dialogsOpen;
    _keypadOpen = false;
    if (!right.value_or(false) || !_open || !scope)
        co_return;
    QPointer<QWindow> window = _window;
    co_await scope->windowManager()->showNormal(window);
    if (!self || !_open)
        co_return;
    _close();
    emit closeRequested();
}
