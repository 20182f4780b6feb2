#include "single_instance.h"

#include "platform/log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <signal.h>

namespace host {

const QString SingleInstance::kMutexName = QStringLiteral("Local\\{8A7B3C4D-Orvella-Velloway-SingleInstance}");

namespace {
const QByteArray kRaise = "raise\n";
const QByteArray kDone = "ok\n";

QString runtimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), _name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (_server)
        _server->close();
}

QString SingleInstance::socketPath(const QString &name) { return runtimeFolder() + QLatin1Char('/') + name; }

SingleInstance::LockResult SingleInstance::acquire() {
    const QString path = socketPath(_name) + QStringLiteral(".lock");
    _held = false;
    _lock = std::make_unique<QLockFile>(path);
    _lock->setStaleLockTime(0); // held for the life of the process; a dead holder is stale
    // A first instance that is starting may not have written its details yet: look again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            QThread::msleep(100);
        if (_lock->tryLock(0) ||
            (_lock->error() == QLockFile::LockFailedError && _lock->removeStaleLockFile() && _lock->tryLock(0))) {
            _held = true;
            return Acquired;
        }
        if (_lock->error() != QLockFile::LockFailedError)
            break;
        // Only a lock that a running process holds means a second start.
        qint64 pid = 0;
        QString hostName, appName;
        if (_lock->getLockInfo(&pid, &hostName, &appName) && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            return HeldByAnother;
    }
    QString reason;
    switch (_lock->error()) {
    case QLockFile::LockFailedError:
        reason = QStringLiteral("taken, but by no running instance");
        break;
    case QLockFile::PermissionError:
        reason = QStringLiteral("permission denied");
        break;
    default:
        reason = QStringLiteral("cannot be created");
        break;
    }
    devLog(QStringLiteral("[host] The single-instance lock %1 %2; starting without it").arg(path, reason));
    return Failed;
}

bool SingleInstance::listen() {
    const QString path = socketPath(_name);
    if (_held)
        QLocalServer::removeServer(path); // we hold the lock: any socket file left is stale
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    if (!_server->listen(path)) {
        devLog(QStringLiteral("[host] Cannot listen for a second start: ") + _server->errorString());
        return false;
    }
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRaise) {
                devLog(QStringLiteral("[host] A second start asked to raise the window"));
                emit raiseRequested();
            }
            socket->write(kDone);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::raiseFirst(const QString &name, int tries, int intervalMs) {
    const QString path = socketPath(name);
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0)
            QThread::msleep(intervalMs);
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(intervalMs))
            continue;
        socket.write(kRaise);
        socket.waitForBytesWritten(1000);
        // Wait for the first instance to confirm so it is not cut off mid-request.
        while (!socket.canReadLine() && socket.waitForReadyRead(1000)) {
        }
        return socket.canReadLine() && socket.readLine() == kDone;
    }
    return false;
}

} // namespace host
