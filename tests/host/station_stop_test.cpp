// The station itself (the `velloway` program) stopped by SIGTERM while phones print to it:
// it answers what it received, then stops as closing its window does and exits 0; every
// document received is printed at the private cupsd's file queue or kept as a photo of
// the "airprint" event, with a log line naming it. A second signal ends it at once. Runs
// in the test namespace, where the station's web server has its own ports and avahi takes
// its advertisements.
#include "print_lab.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"

#include "support/sample_photo.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUuid>

#include <cups/cups.h>

#include <csignal>
#include <set>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace testing_support;
using nlohmann::ordered_json;

namespace {

// One IPP request to the station's legacy path; the answer's status and job id.
struct Answer {
    int status = -1;
    int jobId = 0;
};

Answer ippRequest(quint16 port, ipp_op_t operation, const QByteArray &document = {}) {
    Answer answer;
    http_t *http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30'000, nullptr);
    if (!http)
        return answer;
    ipp_t *request = ippNewRequest(operation);
    const QByteArray uri = QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port).toUtf8();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "guest");
    ipp_t *response = nullptr;
    if (document.isEmpty()) {
        response = cupsDoRequest(http, request, "/ipp/print");
    } else {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "phone photo");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/jpeg");
        QTemporaryFile file;
        file.open();
        file.write(document);
        file.flush();
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
        response = cupsDoIORequest(http, request, "/ipp/print", fd, -1);
        ::close(fd);
    }
    if (response) {
        answer.status = ippGetStatusCode(response);
        if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            answer.jobId = ippGetInteger(id, 0);
        ippDelete(response);
    }
    httpClose(http);
    return answer;
}

int cupsJobsOf(const QString &queue) {
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return std::max(n, 0);
}

// The station started as the system starts it, in its own HOME, printing to the private
// cupsd's file queue.
class StationStop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lab.error().isEmpty()) << lab.error().toStdString();
        qputenv("CUPS_SERVER", lab.socketPath().toUtf8());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(home.dataFolder());
        Database db(dbPath);
        Store settings = db.store(PrintController::settingsStoreName);
        settings.put("selectedPrinter", lab.fileQueue().toStdString());
        settings.put("confirmationPrintMode", "off");
        QuillonApiController::configStore(db).put(
            QStringLiteral("apiUrl"), QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()).toStdString());
    }

    bool running() const { return station.state() == QProcess::Running; }
    void readErr() { err += station.readAllStandardError(); }

    // Starts the station; the port of its web server once its virtual printers answer.
    quint16 startStation() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELLOWAY_SUBNET_SCAN"), QStringLiteral("0"));
        env.insert(QStringLiteral("VELLOWAY_REMOTE_CONFIG_URL"),
                   QStringLiteral("http://127.0.0.1:%1/config.json").arg(freeLoopbackPort()));
        // Our dns-sd beside the program, for the virtual printers' advertisements.
        env.insert(QStringLiteral("PATH"), QFileInfo(binPath(QStringLiteral("velloway"))).absolutePath() + u':' +
                                               env.value(QStringLiteral("PATH")));
        station.setProcessEnvironment(env);
        station.start(binPath(QStringLiteral("velloway")), {});
        if (!station.waitForStarted())
            return 0;
        static const QRegularExpression bound(QStringLiteral("Successfully bound to port (\\d+)"));
        quint16 port = 0;
        waitUntil([&] {
            readErr();
            const auto match = bound.match(QString::fromUtf8(err));
            port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
            return port != 0 || !running();
        }, std::chrono::minutes(2));
        if (port == 0)
            return 0;
        const bool answers = waitUntil([&] {
            readErr();
            return !running() || ippRequest(port, IPP_OP_GET_PRINTER_ATTRIBUTES).status == IPP_STATUS_OK;
        }, std::chrono::minutes(2)) && running();
        return answers ? port : 0;
    }

    // Phones print `count` photos to the station, one after another; the ids of the jobs
    // it took.
    std::vector<int> phonesPrint(quint16 port, int count, quint32 seed) {
        std::vector<int> jobs;
        for (int i = 0; i < count; ++i) {
            const Answer answer = ippRequest(
                port, IPP_OP_PRINT_JOB, sample_photo::jpegBytes(sample_photo::wavyPhoto(1200, 1800, seed + quint32(i))));
            EXPECT_EQ(answer.status, IPP_STATUS_OK) << i;
            if (answer.status == IPP_STATUS_OK)
                jobs.push_back(answer.jobId);
        }
        return jobs;
    }

    // The photos of the "airprint" event in the station's database: their files by job id.
    std::map<int, QString> airprintPhotos() const {
        Database db(dbPath);
        std::map<int, QString> paths;
        for (const auto &record : db.store(PhotoController::photoStore).find(Finder())) {
            if (record.value.value("eventcode", std::string()) != "airprint")
                continue;
            const QString id = QString::fromStdString(record.value.value("id", std::string()));
            paths[id.section(u'-', 1, 1).toInt()] = QString::fromStdString(record.value.value("path", std::string()));
        }
        return paths;
    }

    // Waits for the station's end, a hang guard only.
    bool ended() {
        const bool done = waitUntil([&] {
            readErr();
            return !running();
        }, std::chrono::minutes(1));
        readErr();
        return done;
    }

    // The queue's name reaches the namespace's avahi through the virtual printers: this
    // run's own.
    host_testing::PrintLab lab{false, u'-' + QUuid::createUuid().toString(QUuid::Id128).left(6)};
    TempHome home;
    QTemporaryDir runtime;
    const QString dbPath = QDir(home.dataFolder()).filePath(QStringLiteral(".velloway.db"));
    QProcess station;
    QByteArray err;
};

} // namespace

TEST_F(StationStop, ASigtermLosesNothingReceivedAndExitsZero) {
    const quint16 port = startStation();
    ASSERT_NE(port, 0) << err.toStdString();

    // Phones print; each job is answered, and then the system stops the station.
    const std::vector<int> jobs = phonesPrint(port, 4, 1);
    ASSERT_EQ(jobs.size(), 4u);
    ::kill(pid_t(station.processId()), SIGTERM);
    ASSERT_TRUE(ended()) << "the station did not end";
    const QString log = QString::fromUtf8(err);
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(station.exitCode(), 0);
    for (const char *line : {"[main] Stopping (SIGTERM)", "[web_server] Web server stopped", "[main] Stopped (SIGTERM)"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;

    // Every document is a photo of the "airprint" event with its file; each one printed
    // is a job at the queue, each other one is named as kept.
    std::map<int, QString> photoPaths = airprintPhotos();
    int printed = 0;
    for (const int job : jobs) {
        SCOPED_TRACE(job);
        ASSERT_TRUE(photoPaths.count(job)) << log.toStdString();
        EXPECT_TRUE(QFile::exists(photoPaths[job]));
        const bool completed = log.contains(QStringLiteral("[IPP] Job #%1 completed successfully").arg(job));
        const bool kept = log.contains(
            QStringLiteral("[IPP] Job #%1: The station is stopping: kept as photo ipp-%1-").arg(job));
        EXPECT_NE(completed, kept) << log.toStdString();
        printed += completed ? 1 : 0;
    }
    EXPECT_EQ(photoPaths.size(), jobs.size());
    EXPECT_EQ(cupsJobsOf(lab.fileQueue()), printed);
    // The developer log's file was written out before it closed.
    EXPECT_TRUE(readFile(QDir(home.dataFolder()).filePath(QStringLiteral("logs/velloway.log")))
                    .contains("[main] Stopped (SIGTERM)"));
}

// The scheduler hangs while the first document prints: the two waiting behind it are kept
// at once, without waiting for that print, which the stop gives up on at the end of its
// time, naming its photo. The station still ends with exit code 0.
TEST_F(StationStop, WithThePrintHungASigtermKeepsWhatWaitsAtOnceAndExitsZero) {
    const quint16 port = startStation();
    ASSERT_NE(port, 0) << err.toStdString();
    ASSERT_TRUE(lab.holdScheduler(true));
    const std::vector<int> jobs = phonesPrint(port, 3, 11);
    ASSERT_EQ(jobs.size(), 3u);
    // The first is on the print road: its photo is stored and the printer is being asked.
    const QString onRoad = QStringLiteral("[IPP] Job #%1: 1200x1800 (aspect 1.5, normal), routing to printer").arg(jobs[0]);
    ASSERT_TRUE(waitUntil([&] {
        readErr();
        return err.contains(onRoad.toUtf8()) || !running();
    }, std::chrono::minutes(1)) && running()) << err.toStdString();
    ::kill(pid_t(station.processId()), SIGTERM);
    ASSERT_TRUE(ended()) << "the station did not end";
    const QString log = QString::fromUtf8(err);
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_TRUE(log.contains(QLatin1String("[main] Stopped (SIGTERM)"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Not kept"))) << log.toStdString();

    // The print on the road is named once the stop's time ran out; the two behind it were
    // kept before that.
    const qsizetype named = log.indexOf(
        QRegularExpression(QStringLiteral("\\[print\\] Photo ipp-%1-\\d+ of event airprint not printed: the station stopped")
                               .arg(jobs[0])));
    ASSERT_GE(named, 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1: Still on its road when the station stopped").arg(jobs[0])));
    for (const int job : {jobs[1], jobs[2]}) {
        SCOPED_TRACE(job);
        const qsizetype kept =
            log.indexOf(QStringLiteral("[IPP] Job #%1: The station is stopping: kept as photo ipp-%1-").arg(job));
        EXPECT_GE(kept, 0);
        EXPECT_LT(kept, named);
    }

    // Every document is a photo of the "airprint" event with its file.
    std::set<int> photos; // by job id
    for (const auto &[job, path] : airprintPhotos()) {
        EXPECT_TRUE(QFile::exists(path)) << job;
        photos.insert(job);
    }
    EXPECT_EQ(photos, (std::set<int>(jobs.begin(), jobs.end())));
}

TEST_F(StationStop, ASecondSignalEndsTheStationAtOnce) {
    ASSERT_NE(startStation(), 0) << err.toStdString();
    // Held, the station gets both signals at the same moment: the stop has not begun to run
    // when the second comes, and it is the second that ends the program.
    const pid_t pid = pid_t(station.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(ended()) << "the station did not end";
    EXPECT_EQ(station.exitStatus(), QProcess::CrashExit) << err.toStdString();
    EXPECT_FALSE(err.contains("[main] Stopped ("));
}
