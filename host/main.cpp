#include "app_entry.h"
#include "host_window.h"
#include "mdns_hostname_channel.h"
#include "network_channel.h"
#include "printing_channel.h"
#include "single_instance.h"
#include "stop_signals.h"

#include "platform/leftover_work.h"
#include "platform/method_channel.h"
#include "platform/video_player.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char *argv[]) {
    // A second start raises the first window and ends here, before touching the display.
    host::SingleInstance instance;
    if (instance.acquire() == host::SingleInstance::HeldByAnother) {
        host::SingleInstance::raiseFirst();
        return 0;
    }

    // Widgets for the printer settings dialog; the station itself is Qt Quick.
    QApplication application(argc, argv);
    // The application took its locale from the environment; the kiosk's video player
    // needs C numbers, set here once, before any worker thread runs.
    VideoPlayer::useCNumericLocale();
    QApplication::setApplicationName(QStringLiteral("Velloway"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    instance.listen();
    // SIGTERM, SIGINT and SIGHUP stop the station as closing its window does; it lives to
    // the end of main, so its time limit also covers what follows the event loop.
    host::StopSignals stopSignals;

    auto &registry = MethodChannelRegistry::instance();
    host::PrintingChannel printing;
    host::registerHostChannels(registry, printing);
    host::NetworkChannel network;
    network.bind(registry);
    host::MdnsHostnameChannel mdnsHostname;
    mdnsHostname.bind(registry);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    int code = 0;
    {
        QQmlApplicationEngine engine;
        host::HostWindow window;
        QObject::connect(&instance, &host::SingleInstance::raiseRequested, &window, &host::HostWindow::raise);
        QObject::connect(&stopSignals, &host::StopSignals::stopRequested, &engine, [&engine](int signal) {
            velloway::stopApp(engine, host::StopSignals::name(signal));
        });
        // The app module starts inside the engine with the command-line arguments.
        if (!velloway::startApp(engine, arguments) || engine.rootObjects().isEmpty() ||
            !window.attach(engine.rootObjects().constFirst())) {
            code = 1;
        } else {
            printing.setDialogParent(window.window());
            code = QApplication::exec();
        }
        stopSignals.limitWhatFollows();
        registry.shutdown();
    }
    // What was left waiting as the app went ends now, before the process does.
    finishLeftoverWork();
    host::unregisterHostChannels(registry);
    printing.waitForIdle();
    return code;
}
