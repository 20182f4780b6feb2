/*
 * Backs the settings page. It reads and writes the photo and print controllers' reactive fields,
 * forwards their changed signals as page signals, keeps a clock line up to date, and runs dialogs
 * through coroutines. attach() connects the controllers' fields, emits every page signal once so
 * bindings read the current values, and starts the clock; the destructor disconnects what attach()
 * stored. Accessors go through scope() and give a neutral value (-1, 0, false or a default) when
 * the scope or a controller is missing. The coroutine flows keep QPointers and check them again
 * after each co_await, because the page or the scope may be gone by the time a dialog or a logout
 * finishes.
 */
#include "ui/settings/settings_page_backend.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "services/remote_config.h"
#include "ui/settings/settings_page_dialogs.h"

#include <QPointer>

#include <algorithm>

using namespace settings_page;

namespace {
// These arrays define the combo box order: index 0 is photoUrl and always, index 1 is eventGallery
// and ask. The index getters map back using the same order.
const QrLinkType kLinkTypes[] = {QrLinkType::photoUrl, QrLinkType::eventGallery};
const QrMode kModes[] = {QrMode::always, QrMode::ask};

// A remote address counts only as a web address; anything else counts as absent.
std::optional<QString> remoteAddress(const RemoteConfig *remote, const QString &key) {
    // A null remote config gives no value. A value that is not a web address is logged through
    // clientText and treated as absent, so callers fall back to their default or do nothing.
    const std::optional<QString> value = remote ? remote->getString(key) : std::nullopt;
    if (value && !AppScope::isWebAddress(*value)) {
        devLog(QStringLiteral("[settings] Remote \"%1\" is not a web address; ignored: %2")
                   .arg(key, devlog::clientText(*value)));
        return std::nullopt;
    }
    return value;
}
} // namespace

SettingsPageBackend::SettingsPageBackend(QObject *parent) : ScopeBackend(parent) {
    // _tick refreshes the clock text on each timeout. The timer is started only in attach().
    connect(&_clock, &QTimer::timeout, this, &SettingsPageBackend::_tick);
}

// Removes every connection that attach() pushed into _connections.
SettingsPageBackend::~SettingsPageBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

// qobject_cast gives null when the scope's controller is not a PhotoController, and callers treat
// that the same as having no scope.
PhotoController *SettingsPageBackend::_photos() const {
    return scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
}
PrintController *SettingsPageBackend::_print() const { return scope() ? scope()->printController() : nullptr; }
QuillonApiController *SettingsPageBackend::_api() const {
    return scope() ? qobject_cast<QuillonApiController *>(scope()->quillonApiController()) : nullptr;
}

// A missing controller leaves its signals unconnected, but the emits below still run so bindings
// pick up the neutral values.
void SettingsPageBackend::attach() {
    if (PhotoController *photos = _photos())
        _connections.push_back(
            connect(&photos->autoDeleteInterval, &ReactiveBase::changed, this, &SettingsPageBackend::autoDeleteChanged));
    if (PrintController *print = _print()) {
        _connections.push_back(connect(&print->qrConfig, &ReactiveBase::changed, this, &SettingsPageBackend::qrChanged));
        _connections.push_back(
            connect(&print->debugMode, &ReactiveBase::changed, this, &SettingsPageBackend::debugModeChanged));
        _connections.push_back(
            connect(&print->quickStartSeen, &ReactiveBase::changed, this, &SettingsPageBackend::guideChanged));
    }
    emit autoDeleteChanged();
    emit qrChanged();
    emit debugModeChanged();
    emit guideChanged();
    emit footerChanged();
    // The clock runs while the page is there; its first line is the time the row is built.
    _tick();
    _clock.start(timing.clockIntervalMs);
}

void SettingsPageBackend::_tick() {
    _clockText = clockLine(clock_now::now().toLocalTime());
    emit clockTextChanged();
}

void SettingsPageBackend::_notify(const QString &text, int durationMs) {
    // A snack bar with false as its second argument and the given duration; nothing is shown
    // without a scope.
    if (scope())
        scope()->notices()->showSnackBar(text, false, durationMs);
}

// ---- Auto-delete ----

QStringList SettingsPageBackend::autoDeleteNames() const {
    QStringList names;
    for (AutoDeleteInterval interval : kAutoDeleteIntervals)
        names << autoDeleteIntervalDisplayName(interval);
    return names;
}

// Gives -1 when there is no photo controller or when the stored interval is not one of
// kAutoDeleteIntervals.
int SettingsPageBackend::autoDeleteIndex() const {
    const PhotoController *photos = _photos();
    if (!photos)
        return -1;
    const auto at = std::find(kAutoDeleteIntervals.begin(), kAutoDeleteIntervals.end(), photos->autoDeleteInterval.value());
    return at == kAutoDeleteIntervals.end() ? -1 : int(at - kAutoDeleteIntervals.begin());
}

void SettingsPageBackend::setAutoDeleteIndex(int index) {
    PhotoController *photos = _photos();
    // Indexes out of range, including -1, are ignored.
    if (photos && index >= 0 && index < int(kAutoDeleteIntervals.size()))
        photos->autoDeleteInterval.set(kAutoDeleteIntervals[size_t(index)]);
}

// ---- QR on prints ----

bool SettingsPageBackend::qrEnabled() const { return _print() && _print()->qrConfig.value().enabled; }

int SettingsPageBackend::qrLinkTypeIndex() const {
    // Any link type other than eventGallery reads as index 0, and so does a missing print
    // controller; qrModeIndex follows the same rule for ask.
    return _print() && _print()->qrConfig.value().linkType == QrLinkType::eventGallery ? 1 : 0;
}

int SettingsPageBackend::qrModeIndex() const { return _print() && _print()->qrConfig.value().mode == QrMode::ask ? 1 : 0; }

QString SettingsPageBackend::qrLinkLine() const {
    return qrLinkTypeIndex() == 0 ? QStringLiteral("The individual photo share URL") : QStringLiteral("The full event gallery");
}

QString SettingsPageBackend::qrModeLine() const {
    return qrModeIndex() == 0 ? QStringLiteral("Add to all prints, including autoprint and kiosk")
                              : QStringLiteral("Ask on each manual print. Autoprint skips the QR; kiosk always includes it.");
}

QString SettingsPageBackend::placementSummary() const {
    // Counts the stored placements across all sizes, or 0 without a print controller.
    return settings_page::placementSummary(_print() ? int(_print()->qrConfig.value().placements.size()) : 0);
}

void SettingsPageBackend::setQrEnabled(bool enabled) {
    // copyWith changes only the named field, so the other QR settings are carried over unchanged.
    if (PrintController *print = _print())
        print->qrConfig.set(print->qrConfig.value().copyWith({.enabled = enabled}));
}

void SettingsPageBackend::setQrLinkTypeIndex(int index) {
    PrintController *print = _print();
    if (print && index >= 0 && index < int(std::size(kLinkTypes)))
        print->qrConfig.set(print->qrConfig.value().copyWith({.linkType = kLinkTypes[index]}));
}

void SettingsPageBackend::setQrModeIndex(int index) {
    PrintController *print = _print();
    if (print && index >= 0 && index < int(std::size(kModes)))
        print->qrConfig.set(print->qrConfig.value().copyWith({.mode = kModes[index]}));
}

// The returned task is not awaited here; the flow carries on by itself each time it resumes.
void SettingsPageBackend::customizePlacement() { customizePlacementFlow(); }

QCoro::Task<void> SettingsPageBackend::customizePlacementFlow() {
    // Guarded pointers, because the page or the scope may be destroyed while the editor is open.
    QPointer<SettingsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    PrintController *print = _print();
    if (!scope || !print)
        co_return;
    // Placements the station could not read are not shown as none: saving that empty map
    // would replace them.
    if (const std::optional<QString> problem = print->storedQrConfigProblem()) {
        devLog(QStringLiteral("[settings] Stored QR settings cannot be read: ") + *problem);
        scope->notices()->showSnackBar(QStringLiteral("The stored QR placements could not be read: ") + *problem, true);
        co_return;
    }
    // The editor works on a copy of the configuration as it stands at this moment.
    const QrConfig config = print->qrConfig.value();
    auto editing = settings_dialogs::showQrPlacementEditor(*scope->dialogs(), config);
    const std::optional<QrPlacements> placements = co_await std::move(editing);
    // With no answer, such as a cancel, the configuration is left untouched.
    if (!self || !placements)
        co_return;
    // The configuration as it is now (another field may have changed meanwhile).
    if (PrintController *current = _print())
        current->qrConfig.set(current->qrConfig.value().copyWith({.placements = *placements}));
}

// ---- Debug mode ----

bool SettingsPageBackend::debugMode() const { return _print() && _print()->debugMode.value(); }

void SettingsPageBackend::tapVersion() {
    PrintController *print = _print();
    if (!print || !scope())
        return;
    // The counter uses the tap time to decide whether this tap toggles debug mode, shows a hint,
    // or does nothing.
    const VersionTapCounter::Outcome outcome = _taps.tap(clock_now::now());
    if (outcome.kind == VersionTapCounter::Outcome::toggle) {
        print->debugMode.set(!print->debugMode.value());
        // Queued behind whatever shows now.
        _notify(debugToggledText(print->debugMode.value()), timing.debugToggledMs);
    } else if (outcome.kind == VersionTapCounter::Outcome::hint) {
        // Snack bars already showing are cleared so the new count of remaining taps shows at once
        // rather than queuing behind them.
        scope()->notices()->clearSnackBars();
        _notify(tapHintText(outcome.remaining, print->debugMode.value()), timing.tapHintMs);
    }
}

// ---- Quick start guide ----

bool SettingsPageBackend::_quickStartSeen() const { return _print() && _print()->quickStartSeen.value(); }

// The guide shows until it has been seen once, and after that only once showQuickStartGuide is
// called. guideCompleted is true only in that reopened case: seen true and _showQuickStart true
// makes it both shown and completed.
bool SettingsPageBackend::guideShown() const { return !_quickStartSeen() || _showQuickStart; }

bool SettingsPageBackend::guideCompleted() const { return _quickStartSeen() && _showQuickStart; }

void SettingsPageBackend::showQuickStartGuide() {
    _showQuickStart = true;
    emit guideChanged();
}

void SettingsPageBackend::dismissQuickStart() {
    // Setting quickStartSeen may also emit guideChanged through the connection made in attach();
    // the emit below covers the case with no controller.
    if (PrintController *print = _print())
        print->quickStartSeen.set(true);
    _showQuickStart = false;
    emit guideChanged();
}

// ---- Actions and links ----

void SettingsPageBackend::showNetworkDiagnostics() {
    if (scope())
        settings_dialogs::showNetworkDiagnosticsDialog(*scope()->dialogs());
}

void SettingsPageBackend::openPhotosDirectory() {
    if (scope() && !scope()->openFile(scope()->directory()))
        _notify(QStringLiteral("Could not open folder"), NoticeCenter::kDefaultSnackBarMs);
}

void SettingsPageBackend::showFirewallHelp() {
    if (scope())
        settings_dialogs::showFirewallHelpDialog(*scope()->dialogs());
}

QString SettingsPageBackend::helpLinkUrl() const {
    // Read each time the property is read. Without a scope or remote config, or with a remote
    // value that is not a web address, the built-in default is used.
    return remoteAddress(scope() ? scope()->remoteConfig() : nullptr, QStringLiteral("setupGuideUrl"))
        .value_or(QString::fromLatin1(remote_defaults::setupGuideUrl));
}

void SettingsPageBackend::openHelpLink() {
    if (scope() && !scope()->openUrl(helpLinkUrl()))
        _notify(QStringLiteral("Could not open link"), NoticeCenter::kDefaultSnackBarMs);
}

QString SettingsPageBackend::versionText() const {
    // Missing keys give empty strings, which are still passed to versionText.
    const QVariantMap info = scope() ? scope()->packageInfo() : QVariantMap();
    return settings_page::versionText(info.value(QStringLiteral("version")).toString(),
                                      info.value(QStringLiteral("buildNumber")).toString());
}

QString SettingsPageBackend::updateText() const {
    const RemoteConfig *remote = scope() ? scope()->remoteConfig() : nullptr;
    const std::optional<QString> remoteVersion =
        remote ? remote->getString(QStringLiteral("currentAppVersion")) : std::nullopt;
    // An empty text when updateButtonText gives no value.
    return updateButtonText(remoteVersion, AppScope::appVersion()).value_or(QString());
}

void SettingsPageBackend::openUpdate() {
    if (!scope())
        return;
    // Read at the press; without an address the button does nothing.
    const std::optional<QString> url = remoteAddress(scope()->remoteConfig(), QStringLiteral("updateUrl"));
    // With no usable address nothing opens and no notice is shown.
    if (url && !scope()->openUrl(*url))
        _notify(QStringLiteral("Could not open link"), NoticeCenter::kDefaultSnackBarMs);
}

// ---- Reset Account ----

void SettingsPageBackend::resetAccount() { resetAccountFlow(); }

// Asks first, then logs out. A std::exception from the logout is logged and reported as "Reset
// failed"; a success shows a notice. The self checks after the await keep a destroyed page from
// being notified.
QCoro::Task<void> SettingsPageBackend::resetAccountFlow() {
    QPointer<SettingsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    auto asking = settings_dialogs::showResetAccountDialog(*scope->dialogs());
    const bool yes = co_await std::move(asking);
    // A "No" answer or a destroyed page ends the flow with nothing done.
    if (!self || !yes)
        co_return;
    QuillonApiController *api = _api();
    if (!api)
        co_return;
    try {
        auto loggingOut = api->logout();
        co_await std::move(loggingOut);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("settings_destination@resetAccount"), QStringLiteral("Logout failed"), error);
        if (self)
            self->_notify(QStringLiteral("Reset failed: ") + failureText(error), NoticeCenter::kDefaultSnackBarMs);
        co_return;
    }
    if (self)
        self->_notify(QStringLiteral("Account reset successfully"), NoticeCenter::kDefaultSnackBarMs);
}

// ---- Reset Velloway ----

void SettingsPageBackend::resetVelloway() { resetVellowayFlow(); }

// Keeps one dialog session open across several answers: each loop pass awaits the next answer, so
// after a failed logout the user can press "Yes" again. Data is cleared only when no one is logged
// in or the logout succeeded with the dialog still open, and the session is closed on the way out.
QCoro::Task<void> SettingsPageBackend::resetVellowayFlow() {
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    QPointer<DialogService> dialogs = scope->dialogs();
    const QVariantMap none;
    const int session = dialogs->openSession(settings_dialogs::clearAppData, none);
    // The loop also ends if the dialog service is destroyed.
    while (dialogs) {
        auto waiting = dialogs->nextAnswer(session);
        const QVariant answer = co_await std::move(waiting);
        // Any answer other than "Yes", or a lost dialog service or scope, leaves the loop without
        // deleting anything.
        if (!dialogs || !scope || !settings_dialogs::isYes(answer))
            break;
        // Logged in: log out first. A failure deletes nothing and leaves the dialog open
        // for another "Yes" (or "No").
        auto *api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
        if (api && api->authState.value()) {
            try {
                auto loggingOut = api->logout();
                co_await std::move(loggingOut);
            } catch (const std::exception &error) {
                devLogError(QStringLiteral("settings_destination@resetVelloway"),
                            QStringLiteral("Logout failed; nothing was deleted"), error);
                // The failure is reported only while the dialog is still open.
                if (scope && dialogs && dialogs->isSessionOpen(session))
                    scope->notices()->showSnackBar(QStringLiteral("Reset failed: ") + failureText(error), false,
                                                   NoticeCenter::kDefaultSnackBarMs);
                // Goes back to wait for the next answer in the same session.
                continue;
            }
            // "No" or a tap outside while the logout ran calls the reset off.
            if (!scope || !dialogs || !dialogs->isSessionOpen(session)) {
                devLog(QStringLiteral("[settings] Reset Velloway cancelled during the logout; nothing was deleted"));
                break;
            }
        }
        // Reached when no one is logged in, or after a successful logout with the session still
        // open.
        scope->clearApplicationData();
        break;
    }
    // Runs on every exit that still has the dialog service, including the one after the data is
    // cleared.
    if (dialogs)
        dialogs->closeSession(session);
}
