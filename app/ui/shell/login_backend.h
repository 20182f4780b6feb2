#pragma once

// The cloud login around the cloud API controller: the login page's checks and its
// submit and environment flows, and the app bar's cloud control with its logout.
//
//   LoginBackend { id: backend; scope: page.scope; onLoggedIn: page.close() }
//   Button { onClicked: backend.submit(email.text, password.text) }
//
// Each backend lives as long as its page or bar; a flow holds a QPointer to it and, after
// every awaited dialog or call, stops quietly when the backend is gone.

#include "services/connectivity.h"
#include "providers.h"
#include "ui/scope_backend.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class QuillonApiController;

namespace login_rules {

inline const QString emptyField = QStringLiteral("This field cannot be empty.");
inline const QString invalidEmail = QStringLiteral("This field requires a valid email address.");

// The message under the field, or "" when the text passes. The address is lower-cased
// (not trimmed) before it is matched, so capitals pass and blanks around it do not.
QString emailError(const QString &text);
QString passwordError(const QString &text);
// A local part (letters, digits and the specials an address allows, dot-separated, or a
// quoted string), an at sign, and dot-separated domain labels ending in a name.
bool isEmailAddress(const QString &lowerCased);

// Where Help leads: the remote "helpUrl", else the help centre's printing collection.
QString helpUrl(const AppScope *scope);

} // namespace login_rules

class LoginBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    // The two cloud environments: [{"name": "Production", "url": ...}, {"name": "Staging", ...}].
    Q_PROPERTY(QVariantList environments READ environments CONSTANT)
public:
    static inline const QString loginErrorDialog = QStringLiteral("loginError");
    static inline const QString environmentDialog = QStringLiteral("selectEnvironment");

    explicit LoginBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QString emailError() const { return _emailError; }
    QString passwordError() const { return _passwordError; }
    static QVariantList environments();

    // Checks both fields and shows their messages; true when both pass.
    Q_INVOKABLE bool validate(const QString &email, const QString &password);
    // "Login": check, log in under the loading dialog, then close (loggedIn) or show
    // "Login Error" and stay.
    Q_INVOKABLE void submit(const QString &email, const QString &password);
    // The hidden switch: "Select Environment", then the chosen address for the cloud.
    Q_INVOKABLE void chooseEnvironment();

    // The flows themselves (tests await them).
    QCoro::Task<void> submitFlow(QString email, QString password);
    QCoro::Task<void> environmentFlow();

signals:
    void errorsChanged();
    // Signed in: the page closes when it is still shown.
    void loggedIn();

protected:
    // The flows look the controllers up when they run.
    void attach() override {}

private:
    QString _emailError;
    QString _passwordError;
};

class AppBarBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CloudControl cloudControl READ cloudControl NOTIFY cloudControlChanged)
    Q_PROPERTY(QString helpUrl READ helpUrl NOTIFY scopeChanged)
public:
    // What the cloud control shows.
    enum class CloudControl {
        Offline, // "Can't reach Cloud"
        Loading, // the account is loading: a spinner
        Error,   // the account failed to load: "Error"
        Login,   // online, logged out
        Logout,  // online, an account
    };
    Q_ENUM(CloudControl)

    static inline const QString logoutDialog = QStringLiteral("logoutConfirm");

    explicit AppBarBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    CloudControl cloudControl() const { return _cloudControl; }
    QString helpUrl() const { return login_rules::helpUrl(scope()); }

    static CloudControl cloudControlFor(Connectivity::Status status, bool accountLoading, bool accountFailed,
                                        bool hasAccount);

    // "Logout?", and on "Logout" the cloud logout; a failed request leaves the login and
    // shows nothing (it goes to the developer log).
    Q_INVOKABLE void logout();
    Q_INVOKABLE void openHelp();

    QCoro::Task<void> logoutFlow();

signals:
    void cloudControlChanged();

protected:
    void attach() override;

private:
    void _update();

    QPointer<QuillonApiController> _api;
    QPointer<Connectivity> _connectivity;
    CloudControl _cloudControl = CloudControl::Offline;
    QString _loggedFailure;
};
