// Photo passes issued from an event's view and pre-printed in batches, through the host's
// printing channel, to a queue of the private cupsd (stopped, so its jobs wait where their
// attributes and documents can be read).
#include "printing_channel.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "providers.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/event_photos_backend.h"
#include "ui/photopass/pass_designer_backend.h"
#include "ui/photopass/pass_preprint_backend.h"

#include "images/image_test_util.h"

#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <cups/cups.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Looks for the CUPS tool only in /usr/sbin and /usr/bin. It returns -1 if the tool has not
// finished within 15 seconds, otherwise its exit code.
int lp(const QString &program, const QStringList &arguments) {
    const QString path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(15000))
        return -1;
    return process.exitCode();
}

quint16 closedPort() {
    // Binds an ephemeral port only to learn its number. The server closes when it goes out of
    // scope, so nothing listens there and requests aimed at that port cannot reach a server.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QList<int> waitingJobs(const QString &queue) {
    cups_job_t *jobs = nullptr;
    // Active jobs of every user on this queue only. On error cupsGetJobs2 returns -1, so the loop
    // does not run and the free below is given a count of 0.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    QList<int> ids;
    for (int i = 0; i < n; ++i)
        ids << jobs[i].id;
    cupsFreeJobs(std::max(n, 0), jobs);
    return ids;
}

// The job's text and integer attributes that matter here.
QVariantMap jobAttributes(int id) {
    // A Get-Job-Attributes request that names the job by its URI on localhost and asks for all
    // attributes.
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t *job = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    QVariantMap out;
    // No reply gives an empty map, so every later comparison sees a missing value and fails.
    if (!job)
        return out;
    if (ipp_attribute_t *a = ippFindAttribute(job, "job-name", IPP_TAG_ZERO))
        out.insert(QStringLiteral("job-name"), QString::fromUtf8(ippGetString(a, 0, nullptr)));
    if (ipp_attribute_t *a = ippFindAttribute(job, "copies", IPP_TAG_ZERO))
        out.insert(QStringLiteral("copies"), ippGetInteger(a, 0));
    if (ipp_attribute_t *a = ippFindAttribute(job, "media", IPP_TAG_ZERO))
        out.insert(QStringLiteral("media"), QString::fromUtf8(ippGetString(a, 0, nullptr)));
    ippDelete(job);
    return out;
}

// The first document of a job, as the scheduler keeps it while the job waits.
QByteArray jobDocument(int id) {
    // CUPS-Get-Document for document 1 of the job, sent as the current user. The scheduler can
    // return it because the queue is disabled and the job is still waiting.
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_DOCUMENT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8().constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    QTemporaryFile out;
    if (!out.open())
        return {};
    // -1 means no file is sent with the request. The reply's document is written straight into the
    // temporary file's handle, and the reply itself is deleted at once.
    ippDelete(cupsDoIORequest(CUPS_HTTP_DEFAULT, request, "/", -1, out.handle()));
    // Rewinds the file so readAll returns everything the scheduler wrote, from its start.
    out.seek(0);
    return out.readAll();
}

// A started station whose printing channel is the host's own, over a queue of the private
// cupsd that holds its jobs (disabled), so their attributes and documents can be read.
class PassesToCups : public ::testing::Test {
protected:
    void SetUp() override {
        env = serviceEnv(QStringLiteral("cups"));
        // CUPS_DIR and FILE_QUEUE_PPD come from the cups service fixture; without them there is no
        // private scheduler to talk to.
        ASSERT_FALSE(env.value(QStringLiteral("CUPS_DIR")).isEmpty()) << "the cups fixture did not run";
        ASSERT_TRUE(temp.isValid());
        oldTmp = qgetenv("TMPDIR");
        // Pass images go to the temporary folder, so pointing TMPDIR at this test's own folder
        // lets passFilesLeft see whether any were left behind.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        // The process id plus a counter shared by all tests gives each test a queue name no other
        // run or earlier test has used.
        queue = QStringLiteral("vw-pass-%1-%2").arg(QCoreApplication::applicationPid()).arg(++queues);
        // Creates a queue that accepts jobs (-E), with a file device under the fixture's output
        // folder and the fixture's PPD.
        ASSERT_EQ(lp(QStringLiteral("lpadmin"),
                     {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                      QStringLiteral("file://") + env.value(QStringLiteral("CUPS_DIR")) + QStringLiteral("/output/") +
                          queue + QStringLiteral(".out"),
                      QStringLiteral("-P"), env.value(QStringLiteral("FILE_QUEUE_PPD"))}),
                  0);
        // Disabled, the queue keeps its jobs pending, so their attributes and documents can still
        // be read.
        ASSERT_EQ(lp(QStringLiteral("cupsdisable"), {queue}), 0);
        // Registered before the scope starts, so the station's printing calls reach this test's
        // PrintingChannel.
        host::registerHostChannels(MethodChannelRegistry::instance(), printing);

        AppScopeOptions options;
        // Remote config and API both point at closed local ports, and network following, the web
        // server and crash logging are off. The station then runs only on local stores and assets
        // from the source tree.
        options.remoteConfig.configUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(closedPort()));
        options.remoteConfig.assetsFolder = sourcePath(QStringLiteral("app/assets"));
        options.apiAddress = [url = QStringLiteral("http://127.0.0.1:%1").arg(closedPort())] {
            return std::optional<QString>(url);
        };
        options.analytics = AnalyticsSettings();
        options.installCrashLog = false;
        options.startWebServer = false;
        options.connectivity.followNetworkChanges = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        scope = std::make_unique<AppScope>(options);
        await(scope->start());
        // Refreshes the print controller once the scope has started, before any design names the
        // new queue.
        await(scope->printController()->refresh());
        Store events = scope->database()->store(EventsController::storeName);
        // The event is written straight into the events store, so the views and batches can choose
        // "GALA".
        events.put(kEventcode, Event(kEventcode, QStringLiteral("Gala")).toMap());
    }
    void TearDown() override {
        // Disposes the scope before waiting for the channel to go idle, then removes the channel
        // registration. Jobs are cancelled and the queue is deleted last, so the next test's queue
        // starts clean.
        if (scope)
            scope->dispose();
        scope.reset();
        printing.waitForIdle();
        host::unregisterHostChannels(MethodChannelRegistry::instance());
        Printers::reset();
        lp(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
        lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }

    PrintController &print() { return *scope->printController(); }
    PhotoController &photos() { return *qobject_cast<PhotoController *>(scope->photoController()); }

    // A design for the queue's 4x6 with one variable QR layer per box.
    PhotoPassConfig designFor(const std::vector<QRectF> &qrBoxes) {
        const std::vector<PrintSize> sizes = await(print().printersAccess().supportedSizes(queue));
        const auto fourBySix = std::find_if(sizes.begin(), sizes.end(), [](const PrintSize &size) {
            return std::abs(size.widthMm() - 101.6) < 1 && std::abs(size.heightMm() - 152.4) < 1;
        });
        EXPECT_NE(fourBySix, sizes.end());
        PhotoPassConfig design;
        design.printerName = queue;
        design.printSizeName = fourBySix == sizes.end() ? QString() : fourBySix->code();
        design.layers.clear();
        for (const QRectF &box : qrBoxes) {
            PassLayer qr;
            qr.type = LayerType::qrGroup;
            qr.x = box.x(), qr.y = box.y(), qr.width = box.width(), qr.height = box.height();
            // Each box, in fractions of the pass, becomes one variable QR layer with its caption
            // hidden.
            qr.cidVisible = false;
            design.layers.push_back(qr);
        }
        return design;
    }

    std::unique_ptr<PassPreprintBackend> openPreprint(int quantity) {
        // Asks the events controller for events (argument 10) before the batch tries to choose
        // "GALA".
        qobject_cast<EventsController *>(scope->eventsController())->get(10);
        auto batch = std::make_unique<PassPreprintBackend>();
        batch->setScope(scope.get());
        batch->componentComplete();
        batch->chooseEvent(kEventcode);
        batch->setQuantityText(QString::number(quantity));
        return batch;
    }

    QStringList recordedCodes() {
        // A set, so the order is arbitrary; callers sort before comparing.
        const QSet<QString> codes = photos().getUsedPassIds(kEventcode);
        return QStringList(codes.begin(), codes.end());
    }

    // The QR texts of a waiting job's document (fetched from the scheduler), as a phone
    // would read them.
    static QStringList linksOfJob(int id) { return image_test::decodeQr(jobDocument(id)); }

    // Looks only at the top level of the temporary folder.
    QStringList passFilesLeft() const { return QDir(temp.path()).entryList({QStringLiteral("photo-pass-*")}, QDir::Files); }

    static inline const QString kEventcode = QStringLiteral("GALA");
    static inline int queues = 0;
    TempHome home;
    QMap<QString, QString> env;
    QTemporaryDir temp;
    QByteArray oldTmp;
    QString queue;
    // Declared before `scope`, so even without TearDown the scope would be destroyed before the
    // channel it prints through.
    host::PrintingChannel printing;
    std::unique_ptr<AppScope> scope;
};

TEST_F(PassesToCups, TwoPassesAreTwoJobsOnTheDesignsMedia) {
    print().photoPassConfig.set(designFor({QRectF(0.2, 0.1, 0.6, 0.4)}));

    // Jobs already waiting; each test takes the jobs past this count as the ones it added.
    const QList<int> before = waitingJobs(queue);
    EventPhotosBackend view;
    view.setScope(scope.get());
    view.setEvent({{QStringLiteral("eventcode"), kEventcode}, {QStringLiteral("name"), QStringLiteral("Gala")}});
    view.componentComplete();
    scope->dialogs()->script(event_dialogs::photoPass,
                             QVariantMap{{QStringLiteral("copies"), 2}, {QStringLiteral("isPaid"), true}});
    await(view.photoPassFlow());
    // Waits for the channel so both jobs have reached the scheduler before the queue is listed.
    printing.waitForIdle();

    EXPECT_EQ(scope->notices()->snackBar().value(QStringLiteral("message")).toString(),
              QStringLiteral("2 Photo Passes sent to ") + queue);
    const QList<int> after = waitingJobs(queue);
    ASSERT_EQ(after.size(), before.size() + 2);
    for (int id : after.mid(before.size())) {
        SCOPED_TRACE(id);
        const QVariantMap job = jobAttributes(id);
        EXPECT_EQ(job.value(QStringLiteral("job-name")), QVariant(QStringLiteral("Velloway Photo")));
        EXPECT_EQ(job.value(QStringLiteral("copies"), 1), QVariant(1));
        // The design's 4x6 size is expected to reach CUPS as this media name.
        EXPECT_EQ(job.value(QStringLiteral("media")), QVariant(QStringLiteral("na_index-4x6_4x6in")));
    }
}

TEST_F(PassesToCups, PrePrintedPassesCarryTheirOwnRecordedCodesAndNoneTwice) {
    // Two QR boxes per pass, so 5 passes per run carry 10 codes.
    print().photoPassConfig.set(designFor({QRectF(0.05, 0.03, 0.9, 0.45), QRectF(0.05, 0.52, 0.9, 0.45)}));
    QSet<QString> seen;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const QList<int> before = waitingJobs(queue);
        auto batch = openPreprint(5);
        EXPECT_EQ(batch->totalIds(), 10);
        await(batch->run());
        printing.waitForIdle();
        EXPECT_EQ(batch->printed(), 5);
        const QList<int> jobs = waitingJobs(queue).mid(before.size());
        ASSERT_EQ(jobs.size(), 5);

        QStringList codes;
        for (int id : jobs) {
            const QStringList links = linksOfJob(id);
            ASSERT_EQ(links.size(), 2) << id;
            for (const QString &link : links) {
                // The share site's page of this pass, over https.
                ASSERT_TRUE(link.startsWith(QStringLiteral("URL:https://%1/GALA-").arg(kShareSiteHost))) << link.toStdString();
                codes << link.section(QLatin1Char('-'), 1).section(QLatin1Char('?'), 0, 0);
            }
        }
        // All 10 codes of a run are distinct, and the next loop checks that none was printed in
        // the earlier run.
        EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 10);
        for (const QString &code : codes)
            EXPECT_FALSE(seen.contains(code)) << code.toStdString() << " was printed before";
        seen.unite(QSet<QString>(codes.begin(), codes.end()));
        QStringList recorded = recordedCodes();
        recorded.sort();
        QStringList printedCodes(seen.begin(), seen.end());
        printedCodes.sort();
        // After each run, the recorded codes must equal every code printed so far, across both
        // runs.
        EXPECT_EQ(recorded, printedCodes) << "the event's recorded codes are exactly the printed ones";
    }
    // Each pass image is removed once its job is sent.
    EXPECT_EQ(passFilesLeft(), QStringList());
}

TEST_F(PassesToCups, AQueueThatRefusesJobsFailsEveryPassAndSaysSo) {
    print().photoPassConfig.set(designFor({QRectF(0.2, 0.1, 0.6, 0.4)}));
    // cupsreject makes the queue refuse new jobs, so every submission of the batch fails.
    ASSERT_EQ(lp(QStringLiteral("cupsreject"), {queue}), 0);
    auto batch = openPreprint(3);
    await(batch->run());
    printing.waitForIdle();
    EXPECT_EQ(batch->failed(), 3);
    EXPECT_EQ(batch->printed(), 0);
    EXPECT_TRUE(batch->showProgress());
    // Three passes with one QR each record three codes even though none printed.
    EXPECT_EQ(recordedCodes().size(), 3) << "codes count as used once recorded";
    EXPECT_EQ(passFilesLeft(), QStringList());
}

TEST_F(PassesToCups, TheDesignerListsTheQueuesSizes) {
    print().photoPassConfig.set(designFor({}));
    PassDesignerBackend designer;
    designer.setScope(scope.get());
    designer.componentComplete();
    // The designer starts on the queue from designFor, so its sizes load from the private
    // scheduler.
    waitUntil([&] { return !designer.loadingSizes(); });
    const std::vector<PrintSize> sizes = await(print().printersAccess().supportedSizes(queue));
    ASSERT_FALSE(sizes.empty());
    ASSERT_EQ(designer.sizes().size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(designer.sizes()[i].code(), sizes[i].code());
    // designFor chose the 4x6, so the designer finds that size in its list.
    EXPECT_GE(designer.sizeIndex(), 0);
}

} // namespace
