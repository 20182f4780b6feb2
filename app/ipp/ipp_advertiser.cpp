/*
 * Keeps at most one dns-sd registration child per advertiser and tracks it through a QPointer, so
 * a deleted QProcess reads as null. start() awaits stop() first, finds the program and builds the
 * arguments. It then sets a parent-death signal for the child, sends the child's output to the log
 * and adds a finished handler that drops the record after a failed exit. It waits for startProcess
 * and a settle timer before logging. Both stop() and _forget() clear _process, and handlers
 * compare _process with their own process, so a stale child's late signals leave a newer child's
 * record alone. The destructor kills and waits synchronously.
 */
#include "ipp/ipp_advertiser.h"

#include "platform/log.h"
#include "platform/process_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Every line is prefixed with the component tag so advertiser output can be told apart in the
// shared dev log.
void advertiserLog(const QString &text) { devLog(QStringLiteral("[IppAdvertiser] ") + text); }

} // namespace

IppAdvertiser::~IppAdvertiser() {
    // A registry dropped without stop(): the child still goes with its advertiser.
    if (QProcess *process = _process.data()) {
        // Disconnecting first stops the finished handler, which captures this, from running inside
        // waitForFinished while the advertiser is being destroyed.
        process->disconnect();
        process->kill();
        // Blocks for at most kTerminateWaitMs, and the process object is deleted right after
        // whether or not the child has ended.
        process->waitForFinished(kTerminateWaitMs);
        delete process;
    }
}

// Returns 0 once nothing is recorded, for example after stop(), after a failed start or after a
// failing exit has gone through _forget().
qint64 IppAdvertiser::processId() const { return _process ? _process->processId() : 0; }

// dns-sd -R takes name, service type, domain and port by position, then treats each later entry as
// one TXT key=value; rp carries the resource path and ty the name, and a name "Office" gives
// "product=(Office)".
QStringList IppAdvertiser::arguments(const QString &name, int port, const QString &resourcePath) {
    return {QStringLiteral("-R"),
            name,
            QStringLiteral("_ipp._tcp,_universal"),
            QStringLiteral("."),
            QString::number(port),
            QStringLiteral("txtvers=1"),
            QStringLiteral("qtotal=1"),
            QStringLiteral("rp=") + resourcePath,
            QStringLiteral("ty=") + name,
            QStringLiteral("pdl=image/urf,image/jpeg,image/png,application/octet-stream"),
            QStringLiteral("printer-state=3"),
            QStringLiteral("URF=SRGB24,W8,CP1,PQ3-4-5,RS300,IS1,MT1-2-3-8-11,OB10,DM1"),
            QStringLiteral("Color=T"),
            QStringLiteral("Duplex=F"),
            QStringLiteral("printer-type=0x809016"),
            QStringLiteral("product=(") + name + u')',
            QStringLiteral("Transparent=T"),
            QStringLiteral("Binary=T")};
}

// The search path wins over a copy beside the program; the beside check needs a QCoreApplication
// instance, so without one only the search path is tried.
QString IppAdvertiser::program() {
    const QString name = QStringLiteral("dns-sd");
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return {};
}

// Drops the record without stopping the child. deleteLater is used because this can run inside the
// process's own finished signal, where an immediate delete would destroy the sender mid-emission.
void IppAdvertiser::_forget() {
    if (QProcess *process = _process.data()) {
        process->disconnect();
        process->deleteLater();
    }
    _process = nullptr;
}

QCoro::Task<void> IppAdvertiser::start(QString name, int port, QString resourcePath) {
    // Awaiting stop() first means a second start() ends the earlier child before launching its
    // replacement.
    co_await stop();
    const QString path = program();
    if (path.isEmpty()) {
        advertiserLog(QStringLiteral("Failed to start advertising: dns-sd not found on the search path"));
        co_return;
    }
    // The object has no Qt parent; it is deleted by _forget(), stop(), the failure path below or
    // the destructor.
    auto *process = new QProcess;
    process->setProgram(path);
    process->setArguments(arguments(name, port, resourcePath));
    // The child ends when the station does, however the station ends.
    const pid_t parent = getpid();
    // Runs in the forked child before exec. PR_SET_PDEATHSIG sends SIGTERM when the parent dies;
    // if the parent already died between fork and prctl, the child has been reparented and would
    // never get that signal, so it exits at once.
    process->setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
    });
    // Using process as the context object ties these lambdas' lifetime to the process object.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process] {
        const QString text = QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
        if (!text.isEmpty())
            advertiserLog(text);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process] {
        const QString text = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (!text.isEmpty())
            advertiserLog(QStringLiteral("ERROR: ") + text);
    });
    // Recorded before the child starts, so the finished handler and the checks after each await
    // can compare against it.
    _process = process;
    // The identity check skips _forget() when stop() or a later start() has already cleared or
    // replaced the record.
    QObject::connect(process, &QProcess::finished, process, [this, process](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && exitCode == 0)
            return; // stays recorded
        advertiserLog(status == QProcess::CrashExit ? QStringLiteral("dns-sd ended by a signal")
                                                    : QStringLiteral("dns-sd exited with code %1").arg(exitCode));
        if (_process == process)
            _forget();
    });
    // While suspended here, stop() or another start() may clear or replace _process, which is why
    // the checks below compare identities.
    const bool started = co_await startProcess(*process);
    if (!started) {
        advertiserLog(QStringLiteral("Failed to start advertising: ") + process->errorString());
        // When still recorded, _forget() clears and deletes it; otherwise it is only scheduled for
        // deletion here.
        if (_process == process)
            _forget();
        else
            process->deleteLater();
        co_return;
    }
    // The success line is logged only if the child is still recorded after settleDelayMs, so a
    // failing exit within that window suppresses it.
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(settleDelayMs);
    co_await settle;
    if (_process == process)
        advertiserLog(QStringLiteral("Advertising \"%1._ipp._tcp,_universal\" on port %2").arg(name).arg(port));
}

QCoro::Task<void> IppAdvertiser::stop() {
    // The QPointer copy notices deletion across the awaits; clearing _process before any await
    // makes a concurrent start() or isAdvertising() see no child.
    QPointer<QProcess> process = _process;
    if (!process)
        co_return;
    _process = nullptr;
    // Disconnecting keeps the finished handler and output lambdas from firing during the
    // termination below.
    process->disconnect();
    if (process->state() != QProcess::NotRunning) {
        // SIGTERM first, SIGKILL only after kTerminateWaitMs without an exit, so stop() can take
        // up to about twice that long.
        process->terminate();
        const bool ended = co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(kTerminateWaitMs));
        if (process && !ended && process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(kTerminateWaitMs));
        }
    }
    // The QPointer turns null if the object was deleted elsewhere while this coroutine was
    // suspended.
    if (!process) {
        advertiserLog(QStringLiteral("Error stopping: the process went away"));
        co_return;
    }
    if (process->state() != QProcess::NotRunning)
        advertiserLog(QStringLiteral("Error stopping: ") + process->errorString());
    else
        advertiserLog(QStringLiteral("Stopped advertising"));
    process->deleteLater();
}
