// The station's capture-device side from a shell.
//
//   velloway-devices fake-app HOST PORT [--name NAME] [--photos N]
//       serves a fake capture app with N photo requests on HOST:PORT and registers it over
//       DNS-SD as NAME (our dns-sd beside this program) until it is stopped;
//   velloway-devices fake-badge [--station yes]
//       serves a fake badge service over HTTPS on 127.0.0.1 (a certificate made for the
//       run): any six-character pairing code pairs with its queue of three badges; with
//       --station yes the station of this user is pointed at it (its "badgeApiUrl");
//   velloway-devices find [--cycles N] [--import]
//       runs N discovery cycles (USB through libtetherlink, DNS-SD, remembered addresses;
//       the subnet scan only when VELLOWAY_SUBNET_SCAN is not 0), lists the devices found
//       and, with --import, polls each enabled device twice (the first poll stores, as the
//       station does) into ~/Documents/quillon/<code>/.
#include "fake_capture_app.h"

#include "controllers/devices_controller.h"
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/leftover_work.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>

#include <QCoro/QCoroTask>

#include <csignal>
#include <cstdio>

namespace {

template <typename T>
T run(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

QString besideMe(const QString &name) { return QDir(QCoreApplication::applicationDirPath()).filePath(name); }

int fakeApp(const QStringList &args) {
    const QString host = args.value(2), port = args.value(3);
    const qsizetype nameAt = args.indexOf(QStringLiteral("--name"));
    const QString name = nameAt > 0 ? args.value(nameAt + 1) : QStringLiteral("iPad Booth");
    const qsizetype photosAt = args.indexOf(QStringLiteral("--photos"));
    const int photos = photosAt > 0 ? args.value(photosAt + 1).toInt() : 3;
    devices_test::FakeCaptureApp app(host.toStdString(), port.toInt());
    if (!app.listening()) {
        std::fprintf(stderr, "cannot listen on %s:%s\n", qPrintable(host), qPrintable(port));
        return 1;
    }
    for (int i = 0; i < photos; ++i)
        app.addRequest({"demo-" + std::to_string(i), "IMG_" + std::to_string(1000 + i) + ".JPG", app.eventCode, 10 + i, 1});
    QProcess reg;
    reg.setProcessChannelMode(QProcess::ForwardedChannels);
    reg.start(besideMe(QStringLiteral("dns-sd")), {QStringLiteral("-R"), name, QStringLiteral("_http._tcp"),
                                                     QStringLiteral("local"), port});
    std::printf("fake capture app \"%s\" on %s:%d with %d photo(s); stop with Ctrl-C\n", qPrintable(name),
                qPrintable(host), app.port(), photos);
    std::fflush(stdout);
    static QProcess *registration = &reg;
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    const int code = QCoreApplication::exec();
    registration->kill();
    registration->waitForFinished();
    return code;
}

int fakeBadge(const QStringList &args) {
    devices_test::TestCertificate certificate;
    if (!certificate.make()) {
        std::fprintf(stderr, "cannot make a certificate (openssl)\n");
        return 1;
    }
    devices_test::FakeBadgeQueue queue(certificate.cert().toStdString(), certificate.key().toStdString());
    queue.submissions = {{"demo-1", "demo-1.jpg", 1, true}, {"demo-2", "demo-2.jpg", 1, true}, {"demo-3", "demo-3.jpg", 1, false}};
    if (args.contains(QStringLiteral("--station")) && args.value(args.indexOf(QStringLiteral("--station")) + 1) == QLatin1String("yes")) {
        QDir().mkpath(dataFolder());
        Database db(Database::defaultPath());
        QuillonApiController::configStore(db).put(QStringLiteral("badgeApiUrl"), queue.base());
    }
    std::printf("fake badge service on %s; any six-character pairing code pairs with its queue.\n"
                "The station reaches the queue only when it trusts this run's certificate:\n"
                "  sudo cp %s /usr/local/share/ca-certificates/velloway-fake-badge.crt && sudo update-ca-certificates\n"
                "Stop with Ctrl-C.\n",
                queue.base().c_str(), qPrintable(certificate.cert()));
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

int find(const QStringList &args) {
    const qsizetype cyclesAt = args.indexOf(QStringLiteral("--cycles"));
    const int cycles = cyclesAt > 0 ? args.value(cyclesAt + 1).toInt() : 2;
    const bool import = args.contains(QStringLiteral("--import"));
    QDir().mkpath(dataFolder());
    Database db(Database::defaultPath());
    DevicesControllerOptions options;
    options.autoStart = false;
    options.dnsSdProgram = besideMe(QStringLiteral("dns-sd"));
    auto devices = run(DevicesController::create(db, options));
    for (int i = 0; i < cycles; ++i)
        run(devices->discover());
    std::printf("%zu device(s):\n", devices->devices.value().size());
    for (const Device &d : devices->devices.value())
        std::printf("  %s  %s:%d  %s%s\n", qPrintable(d.name), qPrintable(d.host), d.port,
                    qPrintable(deviceConnectionName(d.connection)), devices->isEnabled(d.id) ? "  enabled" : "");
    if (import) {
        auto api = run(QuillonApiController::create(db, QStringLiteral("velloway-devices")));
        auto events = run(EventsController::create(*api, db));
        PhotoControllerTiming timing;
        timing.devicePollInterval = timing.cloudPollInterval = timing.externalPollInterval = std::chrono::hours(1);
        auto photos = run(PhotoController::create(nullptr, *api, db, devices.get(), *events, nullptr, timing));
        const int before = db.store(PhotoController::photoStore).count();
        run(photos->pollDevices());
        run(photos->pollDevices());
        std::printf("imported %d photo(s) into %s\n", db.store(PhotoController::photoStore).count() - before,
                    qPrintable(dataFolder()));
        photos->dispose();
        events->dispose();
        api->dispose();
    }
    devices->dispose();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    int code = 2;
    if (args.value(1) == QLatin1String("fake-app") && args.size() >= 4)
        code = fakeApp(args);
    else if (args.value(1) == QLatin1String("find"))
        code = find(args);
    else if (args.value(1) == QLatin1String("fake-badge"))
        code = fakeBadge(args);
    else
        std::fprintf(stderr, "usage: velloway-devices fake-app HOST PORT [--name NAME] [--photos N]\n"
                             "       velloway-devices fake-badge [--station yes]\n"
                             "       velloway-devices find [--cycles N] [--import]\n");
    // What was left waiting as the tool's objects went ends now, before the process does.
    finishLeftoverWork();
    return code;
}
