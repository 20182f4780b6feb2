#pragma once

// One station per user session. The first start holds a lock named after the
// single-instance mutex text and listens on a local socket of the same name in the
// user's runtime folder; a second start asks it to raise its window and exits.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static const QString kMutexName;

    explicit SingleInstance(QString name = kMutexName, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum LockResult {
        Acquired,      // this instance holds the lock until it ends
        HeldByAnother, // a running instance holds it: this is a second start
        Failed,        // the lock cannot be taken (logged): the station runs without it
    };
    // Safe before the application object exists.
    LockResult acquire();
    // Starts taking raise requests (needs the application object).
    bool listen();

    // A second start: asks the first instance to raise its window, up to `tries` times
    // `intervalMs` apart. True when the request was delivered.
    static bool raiseFirst(const QString &name = kMutexName, int tries = 10, int intervalMs = 200);

    static QString socketPath(const QString &name);

signals:
    void raiseRequested();

private:
    void onConnection();

    QString _name;
    std::unique_ptr<QLockFile> _lock;
    bool _held = false;
    QLocalServer *_server = nullptr;
};

} // namespace host
