// Photo passes issued from an event's view, through the host's printing channel, to a
// queue of the private cupsd (stopped, so its jobs wait where their attributes can be
// read).
#include "printing_channel.h"

#include "controllers/print_controller.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers.h"
#include "printers_windows.h"
#include "providers.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/event_photos_backend.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <cups/cups.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

int lp(const QString &program, const QStringList &arguments) {
    const QString path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(15000))
        return -1;
    return process.exitCode();
}

quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QList<int> waitingJobs(const QString &queue) {
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    QList<int> ids;
    for (int i = 0; i < n; ++i)
        ids << jobs[i].id;
    cupsFreeJobs(std::max(n, 0), jobs);
    return ids;
}

// The job's text and integer attributes that matter here.
QVariantMap jobAttributes(int id) {
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t *job = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    QVariantMap out;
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

TEST(PhotoPassToCups, TwoPassesAreTwoJobsOnTheDesignsMedia) {
    const QMap<QString, QString> env = serviceEnv(QStringLiteral("cups"));
    ASSERT_FALSE(env.value(QStringLiteral("CUPS_DIR")).isEmpty()) << "the cups fixture did not run";
    TempHome home;
    const QString queue = QStringLiteral("vw-pass-%1").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(lp(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                            QStringLiteral("file://") + env.value(QStringLiteral("CUPS_DIR")) +
                                                QStringLiteral("/output/") + queue + QStringLiteral(".out"),
                                            QStringLiteral("-P"), env.value(QStringLiteral("FILE_QUEUE_PPD"))}),
              0);
    ASSERT_EQ(lp(QStringLiteral("cupsdisable"), {queue}), 0);

    host::PrintingChannel printing;
    host::registerHostChannels(MethodChannelRegistry::instance(), printing);
    {
        AppScopeOptions options;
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
        AppScope scope(options);
        await(scope.start());
        PrintController &print = *scope.printController();
        await(print.refresh());

        // The design asks for the queue's 4x6.
        const QString printerName = queue;
        const std::vector<PrintSize> sizes = await(print.printersAccess().supportedSizes(printerName));
        const auto fourBySix = std::find_if(sizes.begin(), sizes.end(), [](const PrintSize &size) {
            return std::abs(size.widthMm() - 101.6) < 1 && std::abs(size.heightMm() - 152.4) < 1;
        });
        ASSERT_NE(fourBySix, sizes.end());
        PhotoPassConfig design;
        design.printerName = queue;
        design.printSizeName = fourBySix->code();
        design.layers.clear();
        PassLayer qr;
        qr.type = LayerType::qrGroup;
        qr.x = 0.2, qr.y = 0.1, qr.width = 0.6, qr.height = 0.4;
        design.layers.push_back(qr);
        print.photoPassConfig.set(design);

        const QList<int> before = waitingJobs(queue);
        EventPhotosBackend view;
        view.setScope(&scope);
        view.setEvent({{QStringLiteral("eventcode"), QStringLiteral("GALA")}, {QStringLiteral("name"), QStringLiteral("Gala")}});
        view.componentComplete();
        scope.dialogs()->script(event_dialogs::photoPass,
                                QVariantMap{{QStringLiteral("copies"), 2}, {QStringLiteral("isPaid"), true}});
        await(view.photoPassFlow());
        printing.waitForIdle();

        EXPECT_EQ(scope.notices()->snackBar().value(QStringLiteral("message")).toString(),
                  QStringLiteral("2 Photo Passes sent to ") + queue);
        const QList<int> after = waitingJobs(queue);
        ASSERT_EQ(after.size(), before.size() + 2);
        for (int id : after.mid(before.size())) {
            SCOPED_TRACE(id);
            const QVariantMap job = jobAttributes(id);
            EXPECT_EQ(job.value(QStringLiteral("job-name")), QVariant(QStringLiteral("Velloway Photo")));
            EXPECT_EQ(job.value(QStringLiteral("copies"), 1), QVariant(1));
            EXPECT_EQ(job.value(QStringLiteral("media")), QVariant(QStringLiteral("na_index-4x6_4x6in")));
        }
        scope.dispose();
    }
    printing.waitForIdle();
    host::unregisterHostChannels(MethodChannelRegistry::instance());
    Printers::reset();
    lp(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
    lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
}

} // namespace
