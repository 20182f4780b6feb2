#include "ui/shell/login_backend.h"

#include "controllers/quillon_api_controller.h"
#include "platform/log.h"

#include <QRegularExpression>

namespace {

QuillonApiController *apiOf(AppScope *scope) {
    return scope ? qobject_cast<QuillonApiController *>(scope->quillonApiController()) : nullptr;
}

} // namespace

namespace login_rules {

bool isEmailAddress(const QString &text) {
    // Letters beyond ASCII count as letters, as they do in the local part of an address.
    static const QString wide = QStringLiteral("\\x{00A0}-\\x{D7FF}\\x{F900}-\\x{FDCF}\\x{FDF0}-\\x{FFEF}");
    static const QString atom = QStringLiteral("[a-z0-9!#$%&'*+\\-/=?^_`{|}~%1]+").arg(wide);
    static const QString quoted = QStringLiteral("\"(?:[\\x{01}-\\x{08}\\x{0B}\\x{0C}\\x{0E}-\\x{1F}\\x{20}\\x{21}"
                                                 "\\x{23}-\\x{5B}\\x{5D}-\\x{7E}%1]|\\\\[\\x{01}-\\x{7F}])*\"")
                                      .arg(wide);
    static const QString label = QStringLiteral("[a-z0-9%1](?:[a-z0-9\\-%1]*[a-z0-9%1])?").arg(wide);
    static const QString last = QStringLiteral("[a-z%1](?:[a-z0-9\\-%1]*[a-z0-9%1])?").arg(wide);
    static const QRegularExpression pattern(QStringLiteral("^(?:%1(?:\\.%1)*|%2)@(?:%3\\.)+%4$")
                                                .arg(atom, quoted, label, last));
    return pattern.match(text).hasMatch();
}

QString emailError(const QString &text) {
    if (text.trimmed().isEmpty())
        return emptyField;
    return isEmailAddress(text.toLower()) ? QString() : invalidEmail;
}

QString passwordError(const QString &text) { return text.trimmed().isEmpty() ? emptyField : QString(); }

QString helpUrl(const AppScope *scope) {
    const QString fallback = QString::fromLatin1(remote_defaults::helpUrl);
    return scope ? scope->remoteText(QStringLiteral("helpUrl"), fallback) : fallback;
}

} // namespace login_rules

// ---- LoginBackend ----

QVariantList LoginBackend::environments() {
    return {QVariantMap{{QStringLiteral("name"), QStringLiteral("Production")},
                        {QStringLiteral("url"), QuillonApiController::productionApiUrl}},
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Staging")},
                        {QStringLiteral("url"), QuillonApiController::stagingApiUrl}}};
}

bool LoginBackend::validate(const QString &email, const QString &password) {
    _emailError = login_rules::emailError(email);
    _passwordError = login_rules::passwordError(password);
    emit errorsChanged();
    return _emailError.isEmpty() && _passwordError.isEmpty();
}

void LoginBackend::submit(const QString &email, const QString &password) {
    QCoro::Task<void> flow = submitFlow(email, password);
    Q_UNUSED(flow); // runs on by itself
}

void LoginBackend::chooseEnvironment() {
    QCoro::Task<void> flow = environmentFlow();
    Q_UNUSED(flow);
}

QCoro::Task<void> LoginBackend::submitFlow(QString email, QString password) {
    if (!validate(email, password))
        co_return;
    QPointer<LoginBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    QPointer<QuillonApiController> api = apiOf(scope);
    if (!api)
        co_return;
    // The email and password go as typed; the controller trims and lower-cases the email.
    QCoro::Task<std::optional<QString>> login = api->login(email, password);
    const std::optional<QString> message = co_await scope->dialogs()->showLoading(std::move(login));
    if (!self || !scope)
        co_return;
    if (!message) {
        emit loggedIn();
        co_return;
    }
    const QVariantMap arguments{{QStringLiteral("message"), *message}};
    co_await scope->dialogs()->open(loginErrorDialog, arguments);
}

QCoro::Task<void> LoginBackend::environmentFlow() {
    QPointer<LoginBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QVariantMap arguments{{QStringLiteral("environments"), environments()}};
    const QVariant answer = co_await scope->dialogs()->open(environmentDialog, arguments);
    const QString url = answer.toString();
    QPointer<QuillonApiController> api = apiOf(scope);
    if (!self || !api || url.isEmpty())
        co_return;
    try {
        co_await api->setApiUrl(url);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("login_screen@selectEnvironment"), QStringLiteral("Cannot use ") + url, error);
        co_return;
    }
    devLog(QStringLiteral("[auth] Cloud API address set to ") + url);
    // The app bar offers the login again once the new address answers.
    Connectivity *connectivity = scope ? scope->connectivity() : nullptr;
    if (connectivity)
        connectivity->checkAndUpdate();
}

// ---- AppBarBackend ----

void AppBarBackend::attach() {
    _api = apiOf(scope());
    _connectivity = scope()->connectivity();
    if (_api) {
        connect(_api, &QuillonApiController::userChanged, this, &AppBarBackend::_update);
        connect(_api, &QuillonApiController::isAuthenticatedChanged, this, &AppBarBackend::_update);
    }
    if (_connectivity)
        connect(_connectivity, &Connectivity::statusChanged, this, &AppBarBackend::_update);
    _update();
}

AppBarBackend::CloudControl AppBarBackend::cloudControlFor(Connectivity::Status status, bool accountLoading,
                                                           bool accountFailed, bool hasAccount) {
    if (status != Connectivity::Status::online)
        return CloudControl::Offline;
    if (accountLoading)
        return CloudControl::Loading;
    if (accountFailed)
        return CloudControl::Error;
    return hasAccount ? CloudControl::Logout : CloudControl::Login;
}

void AppBarBackend::_update() {
    const Connectivity::Status status = _connectivity ? _connectivity->status() : Connectivity::Status::unknown;
    const bool loading = _api && _api->userLoading();
    const bool failed = _api && _api->userFailed();
    const CloudControl next = cloudControlFor(status, loading, failed, _api && _api->hasUser());
    // Each failure to load the account is logged once.
    if (failed && _api->userError() != _loggedFailure) {
        _loggedFailure = _api->userError();
        devLogError(QStringLiteral("quillon_app_bar@user"), QStringLiteral("Cannot load the cloud account"),
                    _loggedFailure);
    } else if (!failed) {
        _loggedFailure.clear();
    }
    if (next == _cloudControl)
        return;
    _cloudControl = next;
    emit cloudControlChanged();
}

void AppBarBackend::logout() {
    QCoro::Task<void> flow = logoutFlow();
    Q_UNUSED(flow);
}

QCoro::Task<void> AppBarBackend::logoutFlow() {
    QPointer<AppBarBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QVariantMap none;
    const QVariant answer = co_await scope->dialogs()->open(logoutDialog, none);
    if (!self)
        co_return;
    QPointer<QuillonApiController> api = _api;
    if (!api || answer.toString() != QStringLiteral("Logout"))
        co_return;
    try {
        co_await api->logout();
    } catch (const std::exception &error) {
        // The login stays and the control keeps showing "Logout".
        devLogError(QStringLiteral("quillon_app_bar@logout"), QStringLiteral("Logout failed"), error);
    }
}

void AppBarBackend::openHelp() {
    if (scope())
        scope()->openUrl(helpUrl());
}
