#pragma once

// The backend of "Add External Event", living as long as the dialog: a new local event
// whose photos come from a badge service's queue, found by the six-character pairing code
// of the badge dashboard (one request to the badge service) or typed as the queue's
// address and key. Either way the event gets a free "EXT-" code, the Sync Options say from
// when on to fetch, and the queue is stored as the event's external source (address and
// key sealed, never logged). One submission at a time; the dialog closes with true.
//
// The badge service's base address is the "config-store" value "badgeApiUrl" (https, or
// http to this machine), defaultBadgeServiceUrl when there is none.
//
//   ExternalEventBackend { scope: dialog.scope; onFinished: dialog.finish(true) }

#include "ui/dialog_service.h"
#include "ui/events/event_dialogs.h"
#include "ui/scope_backend.h"

#include <QDateTime>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include <QtQml/qqmlregistration.h>

class Database;

namespace external_event {

inline const QString dialogKind = QStringLiteral("externalEvent");

// "Add External Event": true when it made an event and stored its source; false when it
// was closed otherwise.
QCoro::Task<bool> showExternalEventDialog(DialogService &dialogs);

} // namespace external_event

class ExternalEventBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // False: the pairing-code form; true: the address form.
    Q_PROPERTY(bool manual READ manual WRITE setManual NOTIFY formChanged)
    Q_PROPERTY(bool keyVisible READ keyVisible NOTIFY formChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The address field's hint: "<badge service>/api/print/events/.../queue?apiKey=...".
    Q_PROPERTY(QString queueUrlHint READ queueUrlHint NOTIFY scopeChanged)
public:
    static inline const QString defaultBadgeServiceUrl = QStringLiteral("https://badges.quillon.app");
    static inline const QString badgeServiceKey = QStringLiteral("badgeApiUrl");
    static constexpr int pairingTimeoutMs = 10'000;

    explicit ExternalEventBackend(QObject *parent = nullptr);

    bool manual() const { return _manual; }
    // Switching forms clears the error text; the typed texts stay in their fields.
    void setManual(bool manual);
    bool keyVisible() const { return _keyVisible; }
    QString errorText() const { return _errorText; }
    bool busy() const { return _busy; }
    QString queueUrlHint() const;

    Q_INVOKABLE void toggleKeyVisible();
    Q_INVOKABLE void submitPairCode(const QString &code);
    Q_INVOKABLE void submitManual(const QString &name, const QString &url, const QString &key);

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> pairFlow(QString code);
    QCoro::Task<void> manualFlow(QString name, QString url, QString key);

    // Tests: a shorter limit for the pairing answer, and the codes drawn from a known seed.
    void setPairingTimeoutMs(int ms) { _pairingTimeoutMs = ms; }
    void seedCodes(quint32 seed) { _random.seed(seed); }

    // "EXT-" and six of A-Z and 0-9.
    static QString generateEventCode(QRandomGenerator &random);
    // The badge service's base address (the setting, else the default; an address that
    // is neither https nor http to this machine is not used).
    static QString badgeServiceUrl(Database &db);
    // A paired queue's address: `queueUrl` with its query replaced by apiKey=<key>.
    static QString pairedQueueUrl(const QString &queueUrl, const QString &apiKey);
    // A typed queue's address: with a key, its "apiKey" query value set to it (other query
    // keys stay); without one, as typed.
    static QString typedQueueUrl(const QString &url, const QString &key);
    // A typed or pasted code without the blanks and dashes a dashboard or a message puts
    // in it ("ABC 12X", "ABC-12X" give "ABC12X").
    static QString pairCodeWithoutSeparators(const QString &typed);
    // What the code field keeps of a typed or pasted text: its first six characters once
    // blanks and dashes are gone, so " ABC-12X " keeps the whole code.
    Q_INVOKABLE QString pairCodeFieldText(const QString &typed) const;
    // The error line for a pairing answer that is not 200.
    static QString pairingStatusText(int status);
    // The stored "since" for a Sync Options answer given at `now`: UTC ISO-8601, or none
    // for the whole history. Cancel means from now on.
    static std::optional<QString> sinceFor(const event_dialogs::SyncChoice &choice, const QDateTime &now);

signals:
    void formChanged();
    void stateChanged();
    // The event is made and its source stored: the dialog closes with true.
    void finished();

private:
    void attach() override {}
    void _fail(const QString &text);
    // Takes references and copies them before suspending (it is awaited by the flows;
    // HACKING.md).
    QCoro::Task<void> _createEvent(const QString &name, const QString &queueUrl, const QString &key);

    bool _manual = false;
    bool _keyVisible = false;
    QString _errorText;
    bool _busy = false;
    int _pairingTimeoutMs = pairingTimeoutMs;
    QRandomGenerator _random;
};
