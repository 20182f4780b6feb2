#pragma once

// SIGTERM, SIGINT and SIGHUP (systemctl stop, Ctrl+C, the end of the desktop session) ask
// the station to stop as closing its window does. The handler only writes the signal's
// number into a pipe; the app thread reads it (QSocketNotifier) and emits stopRequested,
// so nothing unsafe runs inside the handler. From the first of them on:
// - a second one ends the process at once (the signal's default action);
// - should the stop hang, the process ends with exit code 0 once `limit` has passed (an
//   alarm: it needs no thread and no running event loop).
//
//   host::StopSignals stopSignals;   // after the QApplication, for the life of main()
//   QObject::connect(&stopSignals, &host::StopSignals::stopRequested, ...);

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace host {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // The station's stop fits well inside it (AppScope::kStopLimit).
    static constexpr std::chrono::seconds kLimit{9};

    // One at a time in a process.
    explicit StopSignals(std::chrono::seconds limit = kLimit, QObject *parent = nullptr);
    // Gives the signals back to what handled them before (and calls off the limit).
    ~StopSignals() override;

    // What follows the event loop (the engine's end, the last prints handed to the
    // scheduler) ends within the limit too, however the loop ended (a signal, the window's
    // close): a printer driver that never returns must not keep the process, and with it
    // the single-instance lock, alive. Starts the limit unless a stop signal already did.
    void limitWhatFollows();

    // "SIGTERM", "SIGINT", "SIGHUP".
    static QString name(int signal);

signals:
    void stopRequested(int signal);

private:
    void _readPipe();

    std::unique_ptr<QSocketNotifier> _notifier;
    bool _requested = false;
};

} // namespace host
