#pragma once

// Queues on the private cupsd of the cups fixture: file queues made with lpadmin (removed
// again when the object goes), held jobs, and the CUPS commands a test runs on them.
//
//   CupsQueues cups;                 // skips nothing: check cups.ready() first
//   cups.addQueue("vw-pool-a");
//   cups.holdJobs("vw-pool-a", 3);   // open jobs that stay open
//   cups.run("cupsdisable", {"vw-pool-a"});

#include "support/test_support.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace testing_support {

class CupsQueues {
public:
    CupsQueues() : env(serviceEnv(QStringLiteral("cups"))) {}
    ~CupsQueues() {
        for (const QString &queue : queues)
            run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    }
    CupsQueues(const CupsQueues &) = delete;
    CupsQueues &operator=(const CupsQueues &) = delete;

    // Whether the cups fixture ran (its scheduler's address is known).
    bool ready() const { return !env.value(QStringLiteral("CUPS_SERVER")).isEmpty(); }

    // Runs a CUPS command (lp, lpadmin, cupsdisable, ...) and answers its exit code, or -1
    // when it did not finish.
    static int run(const QString &program, const QStringList &args) {
        const QString path =
            QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        QProcess process;
        process.start(path, args);
        if (!process.waitForFinished(15000))
            return -1;
        return process.exitCode();
    }
    // A file queue on the fixture's PPD, writing into the fixture's output folder.
    void addQueue(const QString &queue) {
        const QString output =
            env.value(QStringLiteral("CUPS_DIR")) + QStringLiteral("/output/") + queue + QStringLiteral(".out");
        ASSERT_EQ(run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                                 QStringLiteral("file://") + output, QStringLiteral("-P"),
                                                 env.value(QStringLiteral("FILE_QUEUE_PPD"))}),
                  0);
        queues << queue;
    }
    // `count` jobs held on the queue: open until someone releases them.
    void holdJobs(const QString &queue, int count) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write("held job\n");
        file.flush();
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(run(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-H"),
                                                QStringLiteral("hold"), file.fileName()}),
                      0);
    }

    QMap<QString, QString> env;
    QStringList queues;
};

} // namespace testing_support
