#pragma once

// One print job received by a virtual IPP printer: identity, the creating request's job
// attributes, the document bytes, and its state and times.

#include "ipp/ipp_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// RFC 8011 job-state values.
struct IppJobState {
    static constexpr int pending = 3;
    static constexpr int pendingHeld = 4;
    static constexpr int processing = 5;
    static constexpr int processingStopped = 6;
    static constexpr int canceled = 7;
    static constexpr int aborted = 8;
    static constexpr int completed = 9;
};

struct IppJob {
    int id = 0;
    QString uri;
    int state = IppJobState::pending;
    // RFC 8011 "job-state-reasons" keywords, set with the state: "job-incoming" while a
    // Create-Job job waits for its document, "job-canceled-by-user", "aborted-by-system"
    // (a job that printed nothing), "job-completed-successfully"; otherwise "none".
    QStringList stateReasons{QStringLiteral("none")};
    std::optional<QString> jobName;
    std::optional<QString> userName;
    std::optional<QString> compression;
    std::optional<QString> documentFormat;
    int copies = 1;
    QDateTime createdAt;                   // local time
    std::optional<QDateTime> processingAt; // local time
    std::optional<QDateTime> completedAt;  // local time
    QByteArray documentData;               // as received; released when the job ends
    QString peer;                          // who made it (peer_share::keyOf), when known
    QDateTime printerStartTime;

    // The job attribute list, filtered by the requested names ("all" = no filter).
    std::vector<IppAttribute> attributes(const std::vector<std::string> &requested) const;

    // Transitions never look at the current state (see the job handler).
    void markProcessing();
    void markCompleted();
    void abort();
    void cancel();

    // A job made by Create-Job whose document has not come yet.
    bool awaitingDocument() const { return state == IppJobState::pending && !processingAt; }

    // Whole seconds from the printer's start to `time` (now when absent).
    int32_t _uptimeSeconds(const std::optional<QDateTime> &time = std::nullopt) const;

private:
    void _releaseDocumentData();
};

// The local time the IPP model stamps (the app clock, in the machine's zone).
QDateTime ippLocalNow();
