#pragma once

// The DNS-SD registration of one virtual printer: a `dns-sd -R` child that advertises the
// printer as "_ipp._tcp,_universal" for as long as it runs. The child is started with an
// argument vector and dies with the station (parent-death signal), so no registration
// outlives the process that made it.
//
//   IppAdvertiser advertiser;
//   co_await advertiser.start(name, port, "ipp/print/4-normal");
//   ...
//   co_await advertiser.stop();
//
// Neither call fails toward its caller: a missing or failing dns-sd is logged and the
// printer is simply not advertised.

#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class IppAdvertiser {
public:
    // How long start() waits after starting the child before it logs the advertisement.
    static inline int settleDelayMs = 500;
    // Longest wait for the child to end on SIGTERM before it is killed.
    static constexpr int kTerminateWaitMs = 3000;

    IppAdvertiser() = default;
    IppAdvertiser(const IppAdvertiser &) = delete;
    IppAdvertiser &operator=(const IppAdvertiser &) = delete;
    ~IppAdvertiser();

    QCoro::Task<void> start(QString name, int port, QString resourcePath);
    QCoro::Task<void> stop();

    // True while a child is recorded.
    bool isAdvertising() const { return !_process.isNull(); }
    // The recorded child's process id, or 0.
    qint64 processId() const;

    // The dns-sd arguments for one printer, in order.
    static QStringList arguments(const QString &name, int port, const QString &resourcePath);
    // "dns-sd" from the search path, else the one beside the program; empty when neither.
    static QString program();

private:
    void _forget();
    QPointer<QProcess> _process;
};
