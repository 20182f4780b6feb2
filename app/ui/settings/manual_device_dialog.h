#pragma once

// "Add Device Manually": a capture device by its IPv4 address, optionally with a port
// ("192.168.1.100" or "192.168.1.100:6000"). The address rules, the link-local suggestions
// and the connection test live here; the QML dialog only lays them out.
//
//   ManualDeviceBackend { id: backend; scope: dialog.scope }
//   backend.testConnection(field.text)       // spinner while backend.testing
//   const answer = backend.submit(field.text) // {"host", "port"} or null (message shown)

#include "controllers/devices_controller.h"
#include "ui/scope_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

namespace manual_device {

inline constexpr int defaultPort = 6000;
inline constexpr int probeTimeoutMs = 5000;

// The message for a text that is not an address, checked as typed (no trimming); none when
// it is one.
std::optional<QString> validateAddress(const QString &text);
// Host and port of a text: the text before the first ":" and the number after it (6000
// without one, or when it is not a number).
std::pair<QString, int> parseAddress(const QString &text);
// For each 169.254.a.b address of a link-local adapter, in order: 169.254.a.1 (repeats kept).
QStringList suggestions(const std::vector<DeviceNetworkInterface> &interfaces);

// The probe's result texts.
QString probeSucceeded(const QString &host, int port);
QString probeAnsweredStatus(int status);
QString probeFailed(const QString &error);

} // namespace manual_device

class ManualDeviceBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // Suggested addresses from the devices controller's adapters, kept up to date.
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    // The field's message from the last validation ("" when valid or not yet validated).
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY validationChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY probeChanged)
    // The last probe's message ("" before the first) and whether it found the device.
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY probeChanged)
    Q_PROPERTY(bool resultSuccess READ resultSuccess NOTIFY probeChanged)
public:
    explicit ManualDeviceBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~ManualDeviceBackend() override;

    QStringList suggestions() const { return _suggestions; }
    QString validationMessage() const { return _validationMessage; }
    bool testing() const { return _testing; }
    QString resultMessage() const { return _resultMessage; }
    bool resultSuccess() const { return _resultSuccess; }

    // Validates the text and shows the message; whether it is an address.
    Q_INVOKABLE bool validate(const QString &text);
    // "Add Device" and Enter: {"host", "port"} to close the dialog with, or null while the
    // text is not an address. A probe still running is abandoned.
    Q_INVOKABLE QVariant submit(const QString &text);
    // The test icon.
    Q_INVOKABLE void testConnection(const QString &text);

    // The probe, for callers that wait for it: GET http://<host>:<port>/print-connection.
    QCoro::Task<void> probe(QString text);
    // The probe's time limit (tests shorten it).
    int timeoutMs = manual_device::probeTimeoutMs;

signals:
    void suggestionsChanged();
    void validationChanged();
    void probeChanged();

private:
    void attach() override;
    void _readSuggestions();

    QStringList _suggestions;
    QString _validationMessage;
    bool _testing = false;
    QString _resultMessage;
    bool _resultSuccess = false;
    int _probeSerial = 0; // a probe whose serial is no longer this one is abandoned
    std::vector<QMetaObject::Connection> _connections;
};
