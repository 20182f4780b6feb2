#pragma once

// A private CUPS for the host's printing tests and benchmark: a cupsd of our own (child
// process, configuration and spool in a temporary folder, listening only on a socket
// there) with a file queue whose jobs pass a copy filter, and, on request, an
// ippeveprinter photo printer (4x6, 5x7, Letter at 300 dpi, PNG and JPEG) behind an IPP
// Everywhere queue. ippeveprinter needs avahi, so that lab runs in the test namespace
// (DBUS_SYSTEM_BUS_ADDRESS from the avahi fixture).
//
// A lab whose queue names reach the namespace's avahi (phone printing advertises one
// virtual printer per size, named after the queue) takes a suffix of its own, so tests
// running at the same time never advertise the same names.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace host_testing {

class PrintLab {
public:
    explicit PrintLab(bool withEve = true, const QString &queueSuffix = {});
    ~PrintLab();

    // Empty when everything runs; otherwise what failed.
    QString error() const { return _error; }

    QString socketPath() const { return _socket; }
    QString fileQueue() const { return QStringLiteral("velloway-file") + _queueSuffix; }
    QString fileQueuePpd() const { return _ppd; }
    QString cupsDir() const { return _cupsDir; }
    QString eveQueue() const { return QStringLiteral("velloway-eve") + _queueSuffix; }
    // Where ippeveprinter keeps each received document ("<job>-velloway_photo.png").
    QString eveSpool() const { return _eveSpool; }

    // Holds the scheduler (SIGSTOP), or lets it go on (SIGCONT): held, it still takes
    // connections and answers nothing, as a cupsd that hangs does. The lab lets it go when
    // it ends. True when the signal was sent.
    bool holdScheduler(bool held);

    // Runs a CUPS client command against our scheduler; true on exit code 0.
    bool cupsCommand(const QString &program, const QStringList &arguments, QString *output = nullptr) const;

    // Another ippeveprinter, advertised by DNS-SD but with no queue in our scheduler.
    bool startNetworkPrinter(const QString &name);
    // What that ippeveprinter printed so far (its DNS-SD registration among it).
    QString networkPrinterLog() const;

private:
    bool start(bool withEve);
    bool startCupsd();
    bool startEve();
    // Starts ippeveprinter with our attributes, advertised by DNS-SD or not; its port, or
    // 0 (and _error) when it fails.
    quint16 startIppEve(const QString &name, const QString &spool, bool advertised, std::unique_ptr<QProcess> &process);
    QTemporaryDir _dir;
    QString _queueSuffix;
    QString _error, _socket, _ppd, _cupsDir, _eveSpool;
    std::unique_ptr<QProcess> _cupsd;
    std::unique_ptr<QProcess> _eve;
    std::unique_ptr<QProcess> _network;
};

} // namespace host_testing
