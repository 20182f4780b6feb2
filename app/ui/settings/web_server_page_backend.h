#pragma once

// The web server page's backend, living as long as the page: the addresses under which
// other devices reach the station's web server, the PIN row, and the page's flows (set or
// change the PIN through the PIN dialog, remove it after a confirmation, open an address).
//
//   WebServerPageBackend { id: backend; scope: page.scope }
//   Repeater { model: backend.networkUrls; ... backend.openAddress(modelData) }
//
// The addresses are built anew whenever the server starts or stops, its port or host name
// changes or its "_http._tcp" service comes or goes; the PIN row follows the controller's
// PIN, also when the web API changed it. The PIN itself goes only to the controller: it is
// never logged. While wrong PINs from the network have paused the web API for every
// address, the page says so, why, and when it ends (counted down each second).

#include "ui/scope_backend.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class WebServerController;

class WebServerPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running NOTIFY addressesChanged)
    // "http://<hostname>.local[:<port>]" once the service is published, else "".
    Q_PROPERTY(QString localUrl READ localUrl NOTIFY addressesChanged)
    // "http://<address>:<port>" per IPv4 address, as last asked (empty until the answer).
    Q_PROPERTY(QStringList networkUrls READ networkUrls NOTIFY addressesChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY pinChanged)
    // "PIN enabled (<n> digits)" or "No PIN set - anyone on the network can access".
    Q_PROPERTY(QString pinSubtitle READ pinSubtitle NOTIFY pinChanged)
    // Wrong PINs have paused the web API for every address (while a PIN is set).
    Q_PROPERTY(bool webPaused READ webPaused NOTIFY pauseChanged)
    // Why: "Wrong PINs from 5 addresses: every request that needs the PIN is refused."
    Q_PROPERTY(QString pauseReason READ pauseReason NOTIFY pauseChanged)
    // When it ends: "Ends at 2:31:05 PM (in 45 s); each wrong PIN moves the end on."
    Q_PROPERTY(QString pauseEnd READ pauseEnd NOTIFY pauseChanged)
public:
    static inline const QString noPinText = QStringLiteral("No PIN set - anyone on the network can access");
    static inline const QString pinRemovedText = QStringLiteral("PIN removed");
    static inline const QString pinNotStoredText = QStringLiteral("Could not store the PIN");
    static inline const QString openFailedText = QStringLiteral("Could not open URL");

    explicit WebServerPageBackend(QObject *parent = nullptr);
    ~WebServerPageBackend() override;

    bool running() const { return _running; }
    QString localUrl() const { return _localUrl; }
    QStringList networkUrls() const { return _networkUrls; }
    bool hasPin() const;
    QString pinSubtitle() const;
    bool webPaused() const { return _paused; }
    QString pauseReason() const { return _pauseReason; }
    QString pauseEnd() const { return _pauseEnd; }

    // A link line: opens the address; only a launcher failure is reported.
    Q_INVOKABLE void openAddress(const QString &url);
    // "Set PIN" / "Change PIN".
    Q_INVOKABLE void showPinDialog();
    // "Remove PIN".
    Q_INVOKABLE void clearPin();

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> pinDialogFlow();
    QCoro::Task<void> clearPinFlow();

    // "PIN enabled (4 digits)" for a PIN of that length; the no-PIN line otherwise.
    static QString pinSubtitleFor(const std::optional<QString> &pin);
    // The notice after a PIN was saved: "PIN updated successfully" when one was in force
    // before, else "PIN set successfully".
    static QString pinSavedText(bool hadPin);
    // Sets the PIN (none or "" removes it) and answers whether the station now keeps it as
    // asked: sealed in its settings, or no stored PIN after a removal.
    static QCoro::Task<bool> storePin(WebServerController &web, std::optional<QString> pin);
    // The pause's two lines, for a lock begun by wrong PINs from `addresses` addresses that
    // ends at `endMs` (epoch ms), read at `nowMs`.
    static QString pauseReasonFor(int addresses);
    static QString pauseEndFor(qint64 endMs, qint64 nowMs);

signals:
    void addressesChanged();
    void pinChanged();
    void pauseChanged();

private:
    void attach() override;
    WebServerController *_web() const;
    void _rebuildAddresses();
    // Reads the station-wide PIN lock again; ticks each second while it holds.
    void _followPause();
    QCoro::Task<void> _askNetworkUrls(int generation);
    // Stores the PIN and tells the outcome while the page is still shown.
    QCoro::Task<void> _applyPin(std::optional<QString> pin, QString successText);

    bool _running = false;
    QString _localUrl;
    QStringList _networkUrls;
    int _generation = 0;
    bool _paused = false;
    QString _pauseReason;
    QString _pauseEnd;
    QTimer _pauseTick;
    std::vector<QMetaObject::Connection> _connections;
};
