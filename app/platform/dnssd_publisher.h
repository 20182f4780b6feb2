#pragma once

// Publishes DNS-SD services and mDNS address records through avahi-daemon.
//
//   DnsSdPublisher publisher;
//   DnsSdResult r = co_await publisher.publish({.name = "quillonprint", .type = "_http._tcp",
//                                                .port = 8080}, 5000);
//   if (r.ok) ... publisher.withdraw(r.handle);
//   DnsSdResult a = co_await publisher.publishAddress("quillonprint.local", ip, 5000);
//
// The avahi client runs on a thread of its own (its D-Bus calls block), so the caller's
// thread never waits for the daemon; answers come back on the publisher's thread. An
// answer says the daemon established the entry, refused it, is not running, or did not
// answer within the time limit (the entry is then withdrawn, so nothing stays published
// that was reported as failed). A service whose name is taken on the network is
// published under avahi's alternative name ("name #2"); an address record that collides
// is refused. Established entries come back by themselves after the daemon restarts.

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QThread;

struct DnsSdService {
    QString name;         // instance name
    QString type;         // "_http._tcp"
    QStringList subtypes; // "_universal" (published as "_universal._sub.<type>")
    quint16 port = 0;
    QList<QByteArray> txt; // "key=value" items, in order
};

struct DnsSdResult {
    bool ok = false;
    quint64 handle = 0; // of the request; the entry stays published only when ok
    QString name;       // the instance name in use (services)
    QString hostName;   // the daemon's own host name ("box.local") when the entry was established
    QString error;      // why not, when !ok
};

class DnsSdPublisher : public QObject {
    Q_OBJECT
public:
    explicit DnsSdPublisher(QObject *parent = nullptr);
    // Withdraws every entry.
    ~DnsSdPublisher() override;

    using Callback = std::function<void(const DnsSdResult &)>;
    // done runs once, on this object's thread; a request still waiting when the publisher is
    // destroyed is answered (not ok) on the next turn of the event loop.
    quint64 publishService(const DnsSdService &service, int timeoutMs, Callback done);
    // hostName: the full name ("quillonprint.local"); an IPv4 address gives an A record.
    // No reverse (PTR) record is added: the daemon already owns the reverse name of its
    // own addresses.
    quint64 publishAddress(const QString &hostName, const QHostAddress &address, int timeoutMs,
                           Callback done);
    // Withdraws an entry; a request still waiting for the daemon is answered (failed) now.
    void withdraw(quint64 handle);
    // Whether the daemon answers on the bus: done(reachable, why not).
    void checkDaemon(int timeoutMs, std::function<void(bool, QString)> done);

    QCoro::Task<DnsSdResult> publish(DnsSdService service, int timeoutMs);
    QCoro::Task<DnsSdResult> publishAddress(QString hostName, QHostAddress address, int timeoutMs);
    QCoro::Task<bool> isDaemonReachable(int timeoutMs);

signals:
    // An entry that was established went away later (a conflict, the daemon refused it
    // again after a restart); it is withdrawn.
    void entryLost(quint64 handle, const QString &error);

private:
    class Worker;
    struct Pending;
    struct Gate;
    void answer(quint64 id, const DnsSdResult &result);
    quint64 submit(int timeoutMs, Callback done, std::function<void(Worker *, quint64)> job);

    QThread *_thread = nullptr;
    Worker *_worker = nullptr;
    std::shared_ptr<Gate> _gate;
    std::map<quint64, std::shared_ptr<Pending>> _pending;
    quint64 _nextId = 1;
};
