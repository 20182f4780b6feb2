#include "ui/kiosk/kiosk_view_models.h"

#include "controllers/print_controller.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ui/kiosk/kiosk_screen_backend.h"

#include <algorithm>

namespace {

// Follows every change of a photo list.
template <typename Fn>
std::vector<QMetaObject::Connection> followList(KioskPhotoListModel *photos, QObject *context, Fn fn) {
    if (!photos)
        return {};
    return {QObject::connect(photos, &KioskPhotoListModel::rowsApplied, context, fn),
            QObject::connect(photos, &QAbstractItemModel::modelReset, context, fn)};
}

void disconnectAll(std::vector<QMetaObject::Connection> &connections) {
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    connections.clear();
}

} // namespace

// ---- KioskCopiesCounter ----

KioskCopiesCounter::KioskCopiesCounter(QObject *parent) : QObject(parent) {
    _settling.setSingleShot(true);
    connect(&_settling, &QTimer::timeout, this, &KioskCopiesCounter::takesPressesChanged);
    _settling.start(KioskTiming::current().copiesSettle);
}

// ---- KioskSlideshowState ----

KioskSlideshowState::KioskSlideshowState(QObject *parent) : QObject(parent) {
    connect(&_timer, &QTimer::timeout, this, &KioskSlideshowState::advance);
    _restartTimer();
}

void KioskSlideshowState::setPhotos(KioskPhotoListModel *photos) {
    if (_photos == photos)
        return;
    disconnectAll(_connections);
    _photos = photos;
    _connections = followList(photos, this, [this] { _listChanged(); });
    emit photosChanged();
    _listChanged();
}

void KioskSlideshowState::setInterval(int seconds) {
    if (_interval == seconds)
        return;
    _interval = seconds;
    emit intervalChanged();
    // The next advance comes one whole interval after the change.
    _restartTimer();
}

int KioskSlideshowState::intervalMs() const {
    return kiosk::slideshow::effectiveInterval(_interval) * KioskTiming::current().secondMs;
}

void KioskSlideshowState::_restartTimer() {
    _timer.start(intervalMs());
}

QString KioskSlideshowState::currentKey() const {
    if (count() == 0)
        return {};
    return QString::number(_index) + QLatin1Char(':') + currentPath();
}

QString KioskSlideshowState::nextPath() const {
    return _photos ? _photos->pathAt(kiosk::slideshow::advance(_index, count())) : QString();
}

void KioskSlideshowState::advance() {
    if (count() == 0)
        return;
    _index = kiosk::slideshow::advance(_index, count());
    _shownKey = currentKey() + QLatin1Char('|') + nextPath();
    emit currentChanged();
}

void KioskSlideshowState::_listChanged() {
    _index = kiosk::slideshow::keepIndex(_index, count());
    const QString key = currentKey() + QLatin1Char('|') + nextPath();
    if (key == _shownKey)
        return;
    _shownKey = key;
    emit currentChanged();
}

// ---- KioskGalleryPager ----

void KioskGalleryPager::setPhotos(KioskPhotoListModel *photos) {
    if (_photos == photos)
        return;
    disconnectAll(_connections);
    _photos = photos;
    _connections = followList(photos, this, [this] { _goTo(kiosk::pager::clampPage(_page, _total())); });
    emit photosChanged();
    _goTo(kiosk::pager::clampPage(_page, _total()));
}

void KioskGalleryPager::_goTo(int page) {
    _page = kiosk::pager::clampPage(page, _total());
    _fill();
    emit pageChanged();
}

void KioskGalleryPager::_fill() {
    const auto [first, end] = kiosk::pager::pageRange(_page, _total());
    // The page's rows are the list's own (with their record keys).
    std::vector<KioskPhoto> rows;
    if (_photos)
        rows.assign(_photos->rows().begin() + first, _photos->rows().begin() + end);
    _tiles.setRows(rows);
}

QString KioskGalleryPager::positionText() const {
    return QStringLiteral("%1 / %2").arg(_page + 1).arg(pageCount());
}

QString KioskGalleryPager::countText() const { return QStringLiteral("(%1 photos)").arg(_total()); }

// ---- KioskPinGuard ----

KioskPinGuard::KioskPinGuard(QObject *parent) : QObject(parent) {
    connect(&_tick, &QTimer::timeout, this, &KioskPinGuard::_tock);
}

int KioskPinGuard::secondsLeft() const {
    if (!_until)
        return 0;
    return int(std::max<qint64>(1, (*_until - clock_now::nowMs() + 999) / 1000));
}

QString KioskPinGuard::lockText() const {
    return locked() ? QStringLiteral("Too many tries. Try again in %1 s").arg(secondsLeft()) : QString();
}

bool KioskPinGuard::check(const QString &entry, const std::function<bool(const QString &)> &isPin) {
    if (locked())
        return false;
    if (isPin && isPin(entry)) {
        _wrong = 0;
        return true;
    }
    if (++_wrong >= maxWrong) {
        _until = clock_now::nowMs() + qint64(lockSeconds) * 1000;
        _tick.start(std::max(1, KioskTiming::current().secondMs));
        devLog(QStringLiteral("[kiosk] %1 wrong exit PINs in a row: the keypad takes no digits for %2 s")
                   .arg(_wrong)
                   .arg(lockSeconds));
    }
    emit changed();
    return false;
}

void KioskPinGuard::_tock() {
    if (_until && clock_now::nowMs() >= *_until) {
        _until.reset();
        _tick.stop();
        _wrong = 0;
    }
    emit changed();
}

// ---- KioskPinPad ----

void KioskPinPad::setGuard(KioskPinGuard *guard) {
    if (_guard == guard)
        return;
    QObject::disconnect(_guardChanged);
    _guard = guard;
    _wasLocked = locked();
    if (_guard)
        _guardChanged = connect(_guard, &KioskPinGuard::changed, this, [this] {
            // The end of a lock starts a fresh entry (and hides the last error).
            if (_wasLocked && !locked())
                _makeEntry();
            _wasLocked = locked();
            emit changed();
        });
    emit changed();
}

void KioskPinPad::setLength(int length) {
    if (_length == length && _entry)
        return;
    _length = length;
    _makeEntry();
    emit changed();
}

void KioskPinPad::_makeEntry() {
    QPointer<KioskPinPad> self(this);
    _entry.emplace(_length, [self](const QString &entered) {
        const PrintController *print = self && self->scope() ? self->scope()->printController() : nullptr;
        const auto isPin = [print](const QString &entry) { return print && print->isKioskPin(entry); };
        if (self && self->_guard)
            return self->_guard->check(entered, isPin);
        return isPin(entered);
    });
}

void KioskPinPad::addDigit(const QString &digit) {
    if (!_entry)
        _makeEntry();
    if (digit.size() != 1 || locked())
        return;
    const kiosk::PinEntry::Result result = _entry->addDigit(digit.front());
    emit changed();
    if (result == kiosk::PinEntry::Result::accepted)
        emit accepted();
}

void KioskPinPad::deleteDigit() {
    if (!_entry)
        return;
    _entry->deleteDigit();
    emit changed();
}

// ---- KioskBokehModel ----

namespace {
std::optional<unsigned> &bokehSeed() {
    static std::optional<unsigned> seed;
    return seed;
}
} // namespace

KioskBokehModel::KioskBokehModel(QObject *parent) : QAbstractListModel(parent), _field(bokehSeed()) {}

void KioskBokehModel::setSeedForTests(std::optional<unsigned> seed) { bokehSeed() = seed; }

int KioskBokehModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_field.particles().size());
}

QHash<int, QByteArray> KioskBokehModel::roleNames() const {
    return {{XRole, "px"}, {YRole, "py"}, {RadiusRole, "radius"}, {OpacityRole, "dotOpacity"}};
}

QVariant KioskBokehModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const kiosk::Particle &p = _field.particles()[size_t(index.row())];
    switch (role) {
    case XRole: return p.x;
    case YRole: return p.y;
    case RadiusRole: return p.radius;
    case OpacityRole: return p.opacity;
    default: return {};
    }
}

void KioskBokehModel::_resize(qreal width, qreal height) {
    if (width == _field.width() && height == _field.height())
        return;
    if (!_scattered && width > 0 && height > 0) {
        beginResetModel();
        _field.scatter(width, height);
        _scattered = true;
        endResetModel();
    } else {
        _field.resize(width, height);
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {XRole, YRole});
    }
    emit fieldChanged();
}

void KioskBokehModel::advance(qreal seconds) {
    if (rowCount() == 0)
        return;
    _field.advance(seconds);
    emit dataChanged(index(0), index(rowCount() - 1), {XRole, YRole});
}
