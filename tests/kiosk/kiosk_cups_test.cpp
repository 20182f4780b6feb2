// A guest print end to end: the kiosk, the print road, the host's printing channel and a
// file queue of the private cupsd. The kiosk's notice filter lets the "Sent" notice
// through and keeps the error notice and a device's toast off the guest's screen.
#include "kiosk_test_support.h"

#include "controllers/devices_controller.h"
#include "printing_channel.h"
#include "support/sample_photo.h"
#include "ui/kiosk/kiosk_dialogs.h"
#include "ui/shell/shell_backend.h"

#include <QProcess>
#include <QStandardPaths>

#include <cups/cups.h>

#include <gtest/gtest.h>

using testing_support::waitUntil;
using testing_support::await;
using namespace std::chrono_literals;

namespace {

int lp(const QString &program, const QStringList &args) {
    const QString path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    QProcess process;
    process.start(path, args);
    if (!process.waitForFinished(15000))
        return -1;
    return process.exitCode();
}

// The "copies" of the queue's one job, or -1.
int jobCopies(const QString &queue) {
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    const int id = count == 1 ? jobs[0].id : -1;
    cupsFreeJobs(std::max(count, 0), jobs);
    if (id < 0)
        return -1;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    int copies = -1;
    if (ipp_attribute_t *attr = response ? ippFindAttribute(response, "copies", IPP_TAG_INTEGER) : nullptr)
        copies = ippGetInteger(attr, 0);
    ippDelete(response);
    return copies;
}

TEST(KioskCups, AGuestPrintOfTwoCopiesIsOneCupsJobAndItsNoticeShowsOverTheKiosk) {
    const QMap<QString, QString> env = testing_support::serviceEnv(QStringLiteral("cups"));
    ASSERT_FALSE(env.value(QStringLiteral("CUPS_SERVER")).isEmpty()) << "the cups fixture did not run";
    const QString queue = QStringLiteral("vw-kiosk-file");
    const QString output = env.value(QStringLiteral("CUPS_DIR")) + QStringLiteral("/output/") + queue + ".out";
    ASSERT_EQ(lp(QStringLiteral("lpadmin"), {"-p", queue, "-E", "-v", "file://" + output, "-P",
                                            env.value(QStringLiteral("FILE_QUEUE_PPD"))}),
              0);

    testing_support::TempHome home;
    {
        Database db(QDir(home.dataFolder()).filePath(QStringLiteral(".velloway.db")));
        Store settings = db.store(PrintController::settingsStoreName);
        settings.put("selectedPrinter", queue.toStdString());
        settings.put("confirmationPrintMode", "off");
        QuillonApiController::configStore(db).put(
            QStringLiteral("apiUrl"), QStringLiteral("http://127.0.0.1:%1").arg(screens_test::closedPort()).toStdString());
    }
    host::PrintingChannel printing;
    host::registerHostChannels(MethodChannelRegistry::instance(), printing);
    {
        AppScopeOptions options;
        options.remoteConfig.configUrl =
            QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(screens_test::closedPort()));
        options.remoteConfig.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
        options.analytics = AnalyticsSettings();
        options.installCrashLog = false;
        options.startWebServer = false;
        options.connectivity.followNetworkChanges = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        options.windowManager = std::make_shared<kiosk_test::FakeWindowManager>();
        AppScope scope(options);
        await(scope.start());
        await(scope.printController()->refreshPrintSizes());
        ASSERT_TRUE(scope.printController()->selectedPrinter.value().has_value());

        // The shell shows the print controller's notices.
        ShellBackend shell;
        shell.setScope(&scope);
        shell.componentComplete();

        const QString path = QDir(home.dataFolder()).filePath(QStringLiteral("guest.jpg"));
        sample_photo::wavyPhoto(1200, 1800, 5).save(path, "JPEG", 90);
        Photo photo;
        photo.id = photo.fileId = photo.address = QStringLiteral("guest");
        photo.eventcode = QStringLiteral("PARTY");
        photo.width = 1200;
        photo.height = 1800;
        photo.path = path;
        qobject_cast<PhotoController *>(scope.photoController())->addPhoto(photo);

        KioskScreenBackend kiosk;
        kiosk.setScope(&scope);
        kiosk.componentComplete();
        kiosk.firstFrameDrawn();
        ASSERT_TRUE(waitUntil([&] { return kiosk.photoList().rowCount() == 1; }));
        kiosk.pointerDown(1, 10, 10);
        kiosk.pointerEnd(1);
        kiosk.selectPhoto(QStringLiteral("guest"));
        scope.dialogs()->script(kiosk_dialogs::copies, 2);
        kiosk.printSelected();
        ASSERT_TRUE(waitUntil([&] { return !kiosk.printing(); }, 60s));

        EXPECT_EQ(scope.notices()->snackBar().value(QStringLiteral("message")).toString(), "Sent 1 photo to printer");
        EXPECT_EQ(jobCopies(queue), 2);

        // Off the guest's screen: an error notice and a device's connect toast.
        scope.notices()->hideSnackBar();
        emit scope.printController()->onMessage(QStringLiteral("Print failed: out of paper"), true);
        EXPECT_FALSE(scope.notices()->snackBar().contains(QStringLiteral("message")));
        Device device;
        device.id = device.name = QStringLiteral("Booth iPad");
        device.host = QStringLiteral("127.0.0.1");
        device.port = screens_test::closedPort();
        scope.devices()->add(device);
        EXPECT_EQ(scope.notices()->toastModel().rowCount(), 0);
        scope.dispose();
    }
    printing.waitForIdle();
    host::unregisterHostChannels(MethodChannelRegistry::instance());
    Printers::reset();
    lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
}

} // namespace
