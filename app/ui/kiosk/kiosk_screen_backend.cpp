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

namespace {

// Kiosk loads run here, one after another.
QThreadPool &loadPool() {
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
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
        QString error;
    };

    // On the worker: the query, the photos read from it, and the difference to the list
    // of the last load that succeeded.
    Result load(std::optional<QString> eventcode, bool empty) {
        Result result;
        try {
            std::vector<Photo> photos;
            if (!empty) {
                Filter filter = Filter::notNull(QStringLiteral("path"));
                if (eventcode)
                    filter = Filter::equals(QStringLiteral("eventcode"), *eventcode) && filter;
                Finder finder(filter);
                finder.sortedBy(QStringLiteral("timestamp"), SortOrder::Descending);
                if (!_reader)
                    _reader = std::make_unique<DatabaseReader>(_path);
                const std::vector<DbRecord> records = _reader->find(PhotoController::photoStore, finder);
                photos.reserve(records.size());
                for (const DbRecord &record : records) {
                    Photo photo = Photo::fromMap(record.value);
                    if (photo.path)
                        photos.push_back(std::move(photo));
                }
            }
            std::vector<Row> rows;
            rows.reserve(photos.size());
            for (const Photo &photo : photos)
                rows.push_back({photo.id, photo.path, photo.timestamp, photo.eventcode});
            result.shared = KioskPhotoListModel::difference(_previous, rows, [](const Row &a, const Row &b) {
                return a.id == b.id && a.path == b.path && a.timestamp == b.timestamp && a.eventcode == b.eventcode;
            });
            for (auto it = photos.begin() + result.shared.prefix; it != photos.end() - result.shared.suffix; ++it)
                result.middle.push_back(std::make_shared<const Photo>(std::move(*it)));
            _previous = std::move(rows);
        } catch (const std::exception &e) {
            result = Result{};
            result.error = failureText(e);
        }
        return result;
    }

private:
    struct Row {
        QString id;
        std::optional<QString> path;
        qint64 timestamp;
        QString eventcode;
    };
    QString _path;
    std::unique_ptr<DatabaseReader> _reader;
    std::vector<Row> _previous;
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
    _connections.push_back(scope()->database()->store(PhotoController::photoStore).onChanged(this, [this] {
        _photosDirty = true;
    }));
    for (ReactiveBase *setting : std::initializer_list<ReactiveBase *>{
             &print->kioskSlideshowEnabled, &print->kioskSlideshowInterval, &print->kioskIdleVideoPath})
        _connections.push_back(connect(setting, &ReactiveBase::changed, this, &KioskScreenBackend::settingsChanged));
    emit settingsChanged();
    if (_firstFrame)
        firstFrameDrawn();
}

void KioskScreenBackend::_close() {
    if (!_open)
        return;
    _open = false;
    if (scope())
        scope()->setKioskActive(false);
    _reload.stop();
    _inactivity.stop();
    _holdDone.stop();
    _holdFrame.stop();
    _hold.reset();
}

void KioskScreenBackend::setWindow(QWindow *window) {
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (_window)
        _window->installEventFilter(this);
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
    if (selected)
        _selected = *selected;
    // A preview needs a photo; without one the gallery shows.
    if (state == KioskState::preview && !_selected)
        state = KioskState::gallery;
    _state = state;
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
    if (!_photosDirty && _lastQuery == query) {
        _updateStateFromPhotos();
        emit photosLoaded();
        co_return;
    }
    QPointer<KioskScreenBackend> self(this);
    _loading = true;
    _photosDirty = false;
    ++_loadsStarted;
    // The result stays on the worker's side until it is taken here (no copy of the list).
    auto slot = std::make_shared<KioskPhotoLoader::Result>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    loadPool().start([promise, slot, loader = _loader, query] {
        *slot = loader->load(query.eventcode, query.empty);
        promise->finish();
    });
    co_await done;
    if (!self)
        co_return;
    KioskPhotoLoader::Result result = std::move(*slot);
    _loading = false;
    if (!result.error.isEmpty()) {
        // The list stays as it was; the next tick tries again.
        _photosDirty = true;
        devLog(QStringLiteral("[kiosk] Failed to load photos: ") + result.error);
    } else if (_open) {
        QElapsedTimer applying;
        applying.start();
        _photos.apply(result.shared, std::move(result.middle));
        _lastQuery = query;
        _updateStateFromPhotos();
        _lastApplyNs = applying.nsecsElapsed();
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
    if (_state == KioskState::idle && _photos.rowCount() > 0)
        _setState(slideshowEnabled() ? KioskState::slideshow : KioskState::gallery);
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
    if (_hold.pointerEnd(id)) {
        _holdDone.stop();
        _holdFrame.stop();
        emit holdChanged();
    }
}

double KioskScreenBackend::holdProgress() const { return _hold.progress(clock_now::nowMs()); }

void KioskScreenBackend::_holdCompleted() {
    _hold.reset();
    _holdFrame.stop();
    emit holdChanged();
    if (_open)
        showExitDialog();
}

// ---- Views' actions ----

void KioskScreenBackend::tapSlideshow() {
    if (!_open || _photos.rowCount() == 0)
        return;
    _setState(KioskState::gallery);
    _resetInactivityTimer();
}

void KioskScreenBackend::selectPhoto(const QString &photoId) {
    if (!_open)
        return;
    const Photo *photo = _photos.at(_photos.rowOf(photoId));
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
    if (!_open || !scope || !print)
        co_return;
    const int length = int(print->kioskPin.value().size());
    ++_dialogsOpen;
    const std::optional<bool> right = co_await kiosk_dialogs::showKioskPinDialog(*scope->dialogs(), length);
    if (!self)
        co_return;
    --_dialogsOpen;
    if (!right.value_or(false) || !_open || !scope)
        co_return;
    QPointer<QWindow> window = _window;
    co_await scope->windowManager()->showNormal(window);
    if (!self || !_open)
        co_return;
    _close();
    emit closeRequested();
}
