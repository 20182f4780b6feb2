// The private cupsd fixture: jobs sent over its socket or its loopback port reach the file
// queue's output byte for byte, and a test can add, stop and restart its own queues with
// the ordinary CUPS commands.
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <memory>

using namespace testing_support;

namespace {

// Gives an empty array when the file cannot be opened, so a queue output that has not been written
// yet reads as size 0 in the waits below.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Noise, but the same every run: the scheduler types a document by its first bytes, and
// fresh noise would now and then start like a format the queue does not take.
QByteArray noiseBytes(int size) {
    // size / 4 32-bit words are filled; both callers pass multiples of 4 (65536 and 4096), so
    // every byte gets set.
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run.
    QRandomGenerator(20240607).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Lists every job on the queue, completed ones included, and picks the one with this id; if no job
// has that id, the result stays 0, which is not an IPP job state.
ipp_jstate_t jobState(http_t *http, const QString &queue, int jobId) {
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = ipp_jstate_t(0);
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == jobId)
            state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    return state;
}

// Builds a plain Print-Job by hand instead of using cupsPrintFile2, so that the document format is
// the one the caller names.
int printJobRequest(http_t *http, const QString &queue, const QString &document, const char *format) {
    const QByteArray resource = "/printers/" + queue.toUtf8();
    char uri[HTTP_MAX_URI];
    // The port is read from the open connection, so the printer URI names the same port that the
    // request travels over.
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", httpAddrPort(httpGetAddress(http)),
                    resource.constData());
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "fixture smoke");
    // The document-format is given outright, so the scheduler does not have to type the document.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    // cupsDoFileRequest frees the request, which is why only the response is deleted; the job id
    // comes from the response's job-id attribute.
    ipp_t *response = cupsDoFileRequest(http, request, resource.constData(), document.toUtf8().constData());
    const int job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    return job;
}

// Looks in the sbin and bin folders because tools such as lpadmin usually live in sbin. Returns -1
// when the program takes more than 15 s or does not exit normally, and its exit code otherwise.
int run(const QString &program, const QStringList &arguments) {
    const QString path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                                  QStringLiteral("/sbin"), QStringLiteral("/bin")});
    QProcess process;
    // The tool's output is forwarded, so its error messages show up in the test log.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(15000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Used as the deleter of unique_ptr, so each case's connection is closed even when an ASSERT
// returns early.
struct HttpCloser {
    void operator()(http_t *http) const { httpClose(http); }
};

class CupsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env = serviceEnv(QStringLiteral("cups"));
        ASSERT_FALSE(env.value(QStringLiteral("CUPS_SERVER")).isEmpty()) << "the cups fixture did not run";
        // writeDocument puts files in tempDir, so a temporary folder that failed to be created
        // ends the test here.
        ASSERT_TRUE(tempDir.isValid());
    }

    // Always the same file name, truncated each time, so each call replaces the previous document.
    // The QFile closes when the function returns, flushing the bytes before the caller sends the
    // path.
    QString writeDocument(const QByteArray &bytes) {
        const QString path = tempDir.filePath(QStringLiteral("document.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QMap<QString, QString> env;
    QTemporaryDir tempDir;
};

} // namespace

TEST_F(CupsFixture, ClientsAreSentToThePrivateServer) {
    // The shared test main points libcups at the fixture, so no test ever reaches a
    // system scheduler by accident.
    EXPECT_EQ(QString::fromUtf8(cupsServer()), env.value(QStringLiteral("CUPS_SERVER")));
    EXPECT_TRUE(QFileInfo(env.value(QStringLiteral("CUPS_SERVER"))).exists());
    EXPECT_TRUE(QFileInfo(env.value(QStringLiteral("FILE_QUEUE_PPD"))).isFile());

    cups_dest_t *dests = nullptr;
    // CUPS_HTTP_DEFAULT connects to whatever cupsServer() names, which the line above showed to be
    // the fixture's socket.
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::fromUtf8(dests[i].name);
    cupsFreeDests(count, dests);
    EXPECT_TRUE(names.contains(env.value(QStringLiteral("FILE_QUEUE")))) << names.join(u',').toStdString();
}

TEST_F(CupsFixture, JobBytesLandInTheQueueFileOverSocketAndLoopbackPort) {
    const QString queue = env.value(QStringLiteral("FILE_QUEUE"));
    const QString output = env.value(QStringLiteral("FILE_QUEUE_OUTPUT"));
    // The socket case passes no format, so the scheduler types the document from its first bytes;
    // the TCP case sends an explicit image/png Print-Job.
    const struct {
        const char *how;
        bool tcp;
        const char *format;
    } cases[] = {
        {"socket, typed by the scheduler", false, nullptr},
        {"127.0.0.1 port, Print-Job as image/png", true, "image/png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        std::unique_ptr<http_t, HttpCloser> http(
            c.tcp ? httpConnect2("127.0.0.1", env.value(QStringLiteral("CUPS_PORT")).toInt(), nullptr, AF_INET,
                                 HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr)
                  : httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000,
                                 nullptr));
        ASSERT_TRUE(http) << cupsLastErrorString();

        // The earlier case's output is removed, so the size and content checks below see only this
        // job.
        QFile::remove(output);
        // A 64 KiB block of noise plus a 14-byte tail. The length is given outright because the
        // tail starts with a NUL, which would otherwise end the literal; all 65550 bytes must
        // reach the output unchanged.
        const QByteArray bytes = noiseBytes(64 * 1024) + QByteArray("\0\x1b%-12345X end", 14);
        const QString document = writeDocument(bytes);
        // Over the port a plain IPP Print-Job, as an outside peer sends it.
        const int job = c.tcp ? printJobRequest(http.get(), queue, document, c.format)
                              : cupsPrintFile2(http.get(), queue.toUtf8().constData(), document.toUtf8().constData(),
                                               "fixture smoke", 0, nullptr);
        ASSERT_GT(job, 0) << cupsLastErrorString();

        // The job must reach COMPLETED; on failure the message shows the state it was left in.
        EXPECT_TRUE(waitUntil([&] { return jobState(http.get(), queue, job) == IPP_JSTATE_COMPLETED; }))
            << "job state " << jobState(http.get(), queue, job);
        // First waits until the file has the full size, so the comparison of contents below does
        // not run on a file that is still being written.
        EXPECT_TRUE(waitUntil([&] { return readAll(output).size() == bytes.size(); }));
        EXPECT_TRUE(readAll(output) == bytes) << "output has " << readAll(output).size() << " bytes";
    }
}

TEST_F(CupsFixture, TestsCanAddStopRestartAndRemoveTheirOwnQueue) {
    const QString queue = QStringLiteral("vw-smoke-held");
    // The queue's own output file, under CUPS_DIR/output, named after the queue.
    const QString output = env.value(QStringLiteral("CUPS_DIR")) + QStringLiteral("/output/") + queue + QStringLiteral(".out");
    QFile::remove(output);
    // Creates and enables the queue with a file: device URI and the fixture's PPD.
    ASSERT_EQ(run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                             QStringLiteral("file://") + output, QStringLiteral("-P"),
                                             env.value(QStringLiteral("FILE_QUEUE_PPD"))}),
              0);
    // The queue is stopped before any job is sent, so the job below must be held.
    ASSERT_EQ(run(QStringLiteral("cupsdisable"), {queue}), 0);

    const QByteArray bytes = noiseBytes(4096);
    const int job = cupsPrintFile(queue.toUtf8().constData(), writeDocument(bytes).toUtf8().constData(), "held", 0,
                                  nullptr);
    ASSERT_GT(job, 0) << cupsLastErrorString();
    // A stopped queue keeps the job and writes nothing.
    EXPECT_EQ(jobState(CUPS_HTTP_DEFAULT, queue, job), IPP_JSTATE_PENDING);
    EXPECT_FALSE(QFile::exists(output));

    // Starting the queue again lets the held job print.
    ASSERT_EQ(run(QStringLiteral("cupsenable"), {queue}), 0);
    EXPECT_TRUE(waitUntil([&] { return jobState(CUPS_HTTP_DEFAULT, queue, job) == IPP_JSTATE_COMPLETED; }));
    EXPECT_TRUE(waitUntil([&] { return readAll(output) == bytes; }));

    // Removes the queue, after which looking it up by name must give no destination.
    EXPECT_EQ(run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}), 0);
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    EXPECT_EQ(dest, nullptr);
    // Frees the destination only when one came back; with none, the count is 0.
    cupsFreeDests(dest ? 1 : 0, dest);
}
