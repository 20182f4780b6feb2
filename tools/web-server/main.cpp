// velloway-web [--home DIR] [--ports 80,8080] [--hostname NAME] [--pin PIN] [--no-printers]
//
// The station's web server on its own: the database of HOME (a throw-away one unless
// --home is given), the host's channels in this process (printing over CUPS, network
// category, host name over avahi), the print controller when CUPS lists printers, and the
// web server with its request pipeline, DNS-SD publication and host-name record. Logs go
// to stderr; "LISTENING <port>" goes to stdout once the server runs. Ends on SIGINT or
// SIGTERM, withdrawing what it published; exits 1 when no port could be bound.
#include "controllers/print_controller.h"
#include "mdns_hostname_channel.h"
#include "network_channel.h"
#include "printers/printers.h"
#include "printing_channel.h"
#include "server/web_server_controller.h"

#include "platform/database.h"
#include "platform/leftover_work.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "tools/run_task.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

int usage() {
    std::fprintf(stderr,
                 "usage: velloway-web [--home DIR] [--ports 80,8080] [--hostname NAME] [--pin PIN] [--no-printers]\n");
    return 2;
}

// The print controller over the host's printing channel, or none when CUPS gives nothing.
std::unique_ptr<PrintController> makePrintController(Database &db) {
    QString error;
    runTask([](Database &d) -> QCoro::Task<bool> {
        co_await Printers::initialize(d);
        co_return true;
    }(db), &error);
    PrintControllerTiming timing;
    const nlohmann::ordered_json noSpoof;
    auto controller = runTask(PrintController::create(nullptr, QStringLiteral("web"), noSpoof, db, timing), &error);
    if (!controller || !*controller) {
        devLog(QStringLiteral("[velloway-web] No print controller: ") + error);
        return nullptr;
    }
    return std::move(*controller);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QString home, hostname, pin;
    QList<quint16> ports;
    bool printers = true;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (a == QLatin1String("--home") && hasValue) {
            home = QString::fromLocal8Bit(argv[++i]);
        } else if (a == QLatin1String("--ports") && hasValue) {
            for (const QString &p : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','))) {
                bool ok = false;
                const uint value = p.toUInt(&ok);
                if (!ok || value > 65535)
                    return usage();
                ports << quint16(value);
            }
        } else if (a == QLatin1String("--hostname") && hasValue) {
            hostname = QString::fromLocal8Bit(argv[++i]);
        } else if (a == QLatin1String("--pin") && hasValue) {
            pin = QString::fromLocal8Bit(argv[++i]);
        } else if (a == QLatin1String("--no-printers")) {
            printers = false;
        } else {
            return usage();
        }
    }

    // The database, the secret key and the log live under HOME.
    QTemporaryDir scratch;
    if (home.isEmpty())
        home = scratch.path();
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");

    QGuiApplication app(argc, argv);
    if (::pipe(signalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    auto &registry = MethodChannelRegistry::instance();
    host::PrintingChannel printing;
    printing.setOptionsPresenter({});
    host::registerHostChannels(registry, printing);
    host::NetworkChannel network;
    network.bind(registry);
    host::MdnsHostnameChannel mdnsHostname;
    mdnsHostname.bind(registry);

    int code = 0;
    {
        Database db(Database::defaultPath());
        std::unique_ptr<PrintController> print = printers ? makePrintController(db) : nullptr;

        WebServerController::Options options;
        if (!ports.isEmpty())
            options.ports = ports;
        if (!hostname.isEmpty())
            options.hostname = hostname;
        QString error;
        auto created = runTask(WebServerController::create(nullptr, db, nullptr, nullptr, nullptr, print.get(), options),
                               &error);
        if (!created || !*created) {
            std::fprintf(stderr, "web server: %s\n", qPrintable(error));
            return 1;
        }
        WebServerController &web = **created;
        if (!pin.isEmpty())
            runTask([](WebServerController &w, QString p) -> QCoro::Task<bool> {
                std::optional<QString> value = std::move(p);
                co_await w.setPin(value);
                co_return true;
            }(web, pin), &error);

        runTask([](WebServerController &w) -> QCoro::Task<bool> {
            co_await w.start();
            co_return true;
        }(web), &error);
        if (!web.isRunning.value()) {
            code = 1;
        } else {
            devlog::flush(); // the start's lines come before the word that it runs
            std::printf("LISTENING %d\n", web.port.value());
            std::fflush(stdout);
            QCoreApplication::exec();
            runTask([](WebServerController &w) -> QCoro::Task<bool> {
                co_await w.stop();
                co_return true;
            }(web), &error);
        }
        web.dispose();
        if (print)
            print->dispose();
    }
    registry.shutdown();
    // What was left waiting as the server went ends now, before the process does.
    finishLeftoverWork();
    host::unregisterHostChannels(registry);
    printing.waitForIdle();
    return code;
}
