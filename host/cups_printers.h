#pragma once

// The printers of the CUPS scheduler as the printing channel reports them. Every call
// opens its own connection to the scheduler (CUPS_SERVER, ~/.cups/client.conf or the
// system's), so calls on different threads share nothing.
//
// Paper codes: a size that matches a standard paper (QPageSize, within 3 points) gets
// that paper's Windows number (Letter 1, A4 9, A6 70 ...). Any other size, and a second
// size of a queue that would repeat a code already given, gets a number derived from its
// PWG media name: 32768 + FNV-1a-32(name) mod 32767, moved on by one (wrapping inside
// 32768..65534) while an earlier size of the same queue holds it. Codes therefore stay the
// same from run to run as long as the queue keeps its media list, and stored settings
// keyed by code stay valid.

#include "device_mode.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace host {

// 0 disconnected (offline, or not accepting jobs), 1 ready, 2 busy, 3 needs attention.
enum PrinterStatus { StatusDisconnected = 0, StatusReady = 1, StatusBusy = 2, StatusAttention = 3 };

struct PrinterEntry {
    QString name;
    QString driverName;
    bool isDefault = false;
    int status = StatusDisconnected;
};

struct PaperEntry {
    int code = 0;
    QString name;    // shown to the operator, at most 64 UTF-16 units
    QByteArray media; // PWG media keyword sent with a job
    double widthMm = 0, heightMm = 0;
    // Hundredths of a millimetre, as CUPS reports them: size and unprintable edges.
    int width = 0, length = 0, left = 0, right = 0, top = 0, bottom = 0;
};

// One settable job option of a queue with its choices (value, label).
struct ChoiceOption {
    QByteArray name;
    QString label;
    QList<QPair<QByteArray, QString>> values;
    QByteArray defaultValue;
};

struct QueueInfo {
    QString name;
    QList<PaperEntry> papers;
    int dpiX = 0, dpiY = 0;
    QByteArray defaultMedia;
    int defaultOrientation = 1; // 1 portrait, 2 landscape
    QList<ChoiceOption> choices;

    const PaperEntry *paperByCode(int code) const;
    const PaperEntry *paperByMedia(const QByteArray &media) const;
    // The queue's current defaults as a settings blob (what "getDefaultConfig" answers).
    DeviceMode defaultDeviceMode() const;
};

enum class QueueLookup { Found, NoQueue, Unreachable };

// Job options a settings blob may carry besides media, copies and orientation.
bool isJobChoiceOption(const QByteArray &name);

// Status of a queue from its printer-state, printer-state-reasons and
// printer-is-accepting-jobs values. A queue whose state the scheduler does not report is
// disconnected: nothing says it can print.
int statusFromCups(std::optional<int> printerState, const QByteArray &reasons, bool acceptingJobs);

std::uint16_t derivedPaperCode(const QByteArray &media);
// Assigns codes to a queue's sizes in order (see above).
void assignPaperCodes(QList<PaperEntry> &papers);

// The scheduler's own queues (classes included), never printers that libcups finds on
// the network by DNS-SD; empty when the scheduler cannot be asked.
QList<PrinterEntry> listPrinters();
// Only a queue of the scheduler is found; a name that names none is NoQueue.
QueueLookup queryQueue(const QString &name, QueueInfo *info);

// How long one CUPS call may wait on the scheduler without progress (connecting, or
// waiting for an answer or to send more) before it gives up as unreachable. A stalled
// scheduler then costs a query or a print this long once, not the libcups defaults.
constexpr std::chrono::milliseconds kDefaultCupsTimeout{10000};
std::chrono::milliseconds cupsTimeout();
void setCupsTimeout(std::chrono::milliseconds timeout);

struct JobSubmission {
    QString printerName;
    QString title;
    QByteArray documentFormat;
    QByteArray document;
    QList<QPair<QByteArray, QByteArray>> options;
};

// Result codes as the printing channel reports them: 0 accepted, 9 the job cannot be
// created, 10 the document cannot be sent (the job is cancelled), 11 the job cannot be
// closed, 13 no queue of that name. *jobId receives the CUPS job id.
int submitJob(const JobSubmission &job, int *jobId = nullptr);

} // namespace host
