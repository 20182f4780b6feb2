#pragma once

// Credentials at rest: AES-256-GCM under a random per-user key kept in a 0600 file
// ("~/.config/velloway/secret.key", XDG_CONFIG_HOME respected; made on first use).
//
//   SecretBox box;
//   settings.put("server_pin", box.seal(pin).toStdString());
//   std::optional<QString> pin = box.open(storedText);
//
// A sealed value reads "enc:v1:" + base64(nonce | ciphertext | tag). A stored value
// without that prefix is a legacy plain value and open() gives it back unchanged.

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

// Whether two secrets (PINs) are equal, in time that depends only on their lengths: every
// byte of the longer one is looked at, whatever matches.
bool secretsEqual(const QString &a, const QString &b);

class SecretBox {
public:
    static constexpr const char *prefix = "enc:v1:";

    // keyFile empty: the default location below.
    explicit SecretBox(QString keyFile = {});

    static QString defaultKeyFile();
    const QString &keyFile() const { return _keyFile; }

    // Throws AppError when the key cannot be read or made.
    QString seal(const QString &plain) const;
    // The plain text; nullopt when a sealed value was altered, is not ours or the key is
    // unusable (logged, without the value).
    std::optional<QString> open(const QString &stored) const;
    static bool isSealed(const QString &stored);

private:
    QByteArray key() const; // throws AppError

    QString _keyFile;
    mutable std::mutex _mutex;
    mutable QByteArray _key;
};
