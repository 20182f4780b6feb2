#include "ui/settings/web_server_page_backend.h"

#include "platform/database.h"
#include "platform/secret_box.h"
#include "server/web_server_controller.h"
#include "ui/settings/network_dialogs.h"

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
    _rebuildAddresses();
    emit pinChanged();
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
