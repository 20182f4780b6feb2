#include "ui/settings/web_server_page_backend.h"

#include "platform/clock.h"
#include "platform/database.h"
#include "platform/secret_box.h"
#include "server/web_server_controller.h"
#include "ui/settings/network_dialogs.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

WebServerPageBackend::WebServerPageBackend(QObject *parent) : ScopeBackend(parent) {
    _pauseTick.setInterval(1000);
    connect(&_pauseTick, &QTimer::timeout, this, &WebServerPageBackend::_followPause);
}

WebServerPageBackend::~WebServerPageBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

WebServerController *WebServerPageBackend::_web() const {
    return scope() ? qobject_cast<WebServerController *>(scope()->webServerController()) : nullptr;
}

void WebServerPageBackend::attach() {
    WebServerController *web = _web();
    if (!web)
        return;
    for (ReactiveBase *source : std::initializer_list<ReactiveBase *>{&web->isRunning, &web->port, &web->hostname})
        _connections.push_back(connect(source, &ReactiveBase::changed, this, &WebServerPageBackend::_rebuildAddresses));
    _connections.push_back(
        connect(web, &WebServerController::localUrlChanged, this, &WebServerPageBackend::_rebuildAddresses));
    _connections.push_back(connect(&web->pin, &ReactiveBase::changed, this, &WebServerPageBackend::pinChanged));
    // A lock begins with the notice it sends to this screen; a PIN removed or a server
    // stopped ends what the page shows of it.
    _connections.push_back(
        connect(web, &WebServerController::noticeRequested, this, &WebServerPageBackend::_followPause));
    for (ReactiveBase *source : std::initializer_list<ReactiveBase *>{&web->pin, &web->isRunning})
        _connections.push_back(connect(source, &ReactiveBase::changed, this, &WebServerPageBackend::_followPause));
    _rebuildAddresses();
    emit pinChanged();
    _followPause();
}

void WebServerPageBackend::_followPause() {
    WebServerController *web = _web();
    const qint64 now = clock_now::nowMs();
    const StationPinFailures *lock = web ? &web->stationPinFailures : nullptr;
    const bool paused = lock && web->hasPinEnabled() && lock->holdsAt(now);
    const QString reason = paused ? pauseReasonFor(lock->lockAddresses) : QString();
    const QString end = paused ? pauseEndFor(lock->lockedUntilMs(), now) : QString();
    if (paused && !_pauseTick.isActive())
        _pauseTick.start();
    else if (!paused)
        _pauseTick.stop();
    if (paused == _paused && reason == _pauseReason && end == _pauseEnd)
        return;
    _paused = paused;
    _pauseReason = reason;
    _pauseEnd = end;
    emit pauseChanged();
}

QString WebServerPageBackend::pauseReasonFor(int addresses) {
    return QStringLiteral("Wrong PINs from %1 %2: every request that needs the PIN is refused.")
        .arg(addresses)
        .arg(addresses == 1 ? QStringLiteral("address") : QStringLiteral("addresses"));
}

QString WebServerPageBackend::pauseEndFor(qint64 endMs, qint64 nowMs) {
    const QString at = QLocale(QLocale::English, QLocale::UnitedStates)
                           .toString(QDateTime::fromMSecsSinceEpoch(endMs).time(), QStringLiteral("h:mm:ss AP"));
    // Whole seconds left, rounded up: "in 1 s" until it has ended.
    const qint64 seconds = std::max<qint64>(1, (endMs - nowMs + 999) / 1000);
    const QString left = seconds < 60       ? QStringLiteral("%1 s").arg(seconds)
                         : seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                                             : QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("Ends at %1 (in %2); each wrong PIN moves the end on.").arg(at, left);
}

void WebServerPageBackend::_rebuildAddresses() {
    WebServerController *web = _web();
    if (!web)
        return;
    const int generation = ++_generation;
    _running = web->isRunning.value();
    _localUrl = _running ? web->localUrl() : QString();
    _networkUrls.clear();
    emit addressesChanged();
    if (_running)
        _askNetworkUrls(generation);
}

QCoro::Task<void> WebServerPageBackend::_askNetworkUrls(int generation) {
    QPointer<WebServerPageBackend> self(this);
    QPointer<WebServerController> web(_web());
    if (!web)
        co_return;
    const QStringList urls = co_await web->getNetworkUrls();
    // A newer rebuild asked again meanwhile: its answer is the one to show.
    if (!self || generation != _generation)
        co_return;
    _networkUrls = urls;
    emit addressesChanged();
}

bool WebServerPageBackend::hasPin() const {
    WebServerController *web = _web();
    return web && web->hasPinEnabled();
}

QString WebServerPageBackend::pinSubtitle() const {
    WebServerController *web = _web();
    return pinSubtitleFor(web ? web->currentPin() : std::nullopt);
}

QString WebServerPageBackend::pinSubtitleFor(const std::optional<QString> &pin) {
    if (!pin || pin->isEmpty())
        return noPinText;
    return QStringLiteral("PIN enabled (%1 digits)").arg(pin->size());
}

QString WebServerPageBackend::pinSavedText(bool hadPin) {
    return QStringLiteral("PIN ") + (hadPin ? QStringLiteral("updated") : QStringLiteral("set")) +
        QStringLiteral(" successfully");
}

void WebServerPageBackend::openAddress(const QString &url) {
    if (scope() && !scope()->openUrl(url))
        scope()->notices()->showSnackBar(openFailedText, true);
}

void WebServerPageBackend::showPinDialog() { pinDialogFlow(); }

void WebServerPageBackend::clearPin() { clearPinFlow(); }

QCoro::Task<void> WebServerPageBackend::pinDialogFlow() {
    QPointer<WebServerPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    WebServerController *web = _web();
    if (!scope || !web)
        co_return;
    // The field starts with the PIN in force when the dialog opens.
    const bool hasPin = web->hasPinEnabled();
    const QString current = web->currentPin().value_or(QString());
    const std::optional<QString> answer = co_await network_dialogs::showPinDialog(*scope->dialogs(), hasPin, current);
    if (!self || !scope || !answer)
        co_return;
    web = _web();
    if (!web)
        co_return;
    // Whether a PIN was in force right before this change (the web API may have changed it
    // while the dialog was open).
    const bool hadPin = web->hasPinEnabled();
    QCoro::Task<void> applying = answer->isEmpty() ? _applyPin(std::nullopt, pinRemovedText)
                                                   : _applyPin(*answer, pinSavedText(hadPin));
    co_await std::move(applying);
}

QCoro::Task<void> WebServerPageBackend::clearPinFlow() {
    QPointer<WebServerPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const bool remove = co_await network_dialogs::confirmRemovePin(*scope->dialogs());
    if (!self || !scope || !remove)
        co_return;
    QCoro::Task<void> applying = _applyPin(std::nullopt, pinRemovedText);
    co_await std::move(applying);
}

QCoro::Task<void> WebServerPageBackend::_applyPin(std::optional<QString> pin, QString successText) {
    QPointer<WebServerPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    WebServerController *web = _web();
    if (!web)
        co_return;
    QCoro::Task<bool> storing = storePin(*web, std::move(pin));
    const bool stored = co_await std::move(storing);
    if (!self || !scope)
        co_return;
    if (stored)
        scope->notices()->showSnackBar(successText);
    else
        scope->notices()->showSnackBar(pinNotStoredText, true);
}

QCoro::Task<bool> WebServerPageBackend::storePin(WebServerController &web, std::optional<QString> pin) {
    try {
        QCoro::Task<bool> setting = web.setPin(std::move(pin));
        co_return co_await std::move(setting);
    } catch (const std::exception &) {
        co_return false; // the controller logs what failed (never the PIN)
    }
}
