// Screenshots of the operator window for review: the station as `make run` starts it
// (scripted printers in place of CUPS, the built-in remote configuration), on each
// destination, with the sidebar collapsed, with an event open, with a print notice and
// toasts, and with the start-up printer choice. Run under Xvfb with the xcb platform:
//   shell_screenshots <output folder>
// Fails when a picture could not be taken or is one plain colour.
#include "app_entry.h"
#include "providers.h"

#include "controllers/print_controller.h"
#include "platform/log.h"
#include "models/fake_http.h"
#include "support/printing_channel_stub.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

using namespace testing_support;

namespace {

int distinctColours(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        qputenv("VELLOWAY_REMOTE_CONFIG_URL", QStringLiteral("http://127.0.0.1:%1/config.json").arg(closed.serverPort()).toLocal8Bit());
    }
    qputenv("VELLOWAY_ASSETS_DIR", QByteArray(VELLOWAY_SOURCE_DIR "/app/assets"));
    devlog::setFileEnabled(false);

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // Two printers ready, none chosen yet: the printer choice comes up first.
    installPrintingChannelStub([] {
        return QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true),
                            stubPrinter(QStringLiteral("Citizen_CX02"), 2, QStringLiteral("Citizen CX-02")),
                            stubPrinter(QStringLiteral("Office_Laser"), 0, QStringLiteral("HP LaserJet"))};
    });

    int failures = 0;
    {
        QQmlApplicationEngine engine;
        if (!velloway::startApp(engine, {}))
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return 1;
        window->show();
        if (!fake_http::waitUntil([&] { return scope->isReady(); }, 30000)) {
            std::fprintf(stderr, "shell_screenshots: the app did not start: %s\n", qPrintable(scope->startError()));
            return 1;
        }
        auto shot = [&](const QString &name) {
            fake_http::spin(900); // animations (sidebar 180 ms, toasts 600 ms) settle
            const QImage image = window->grabWindow();
            const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
            if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
                std::fprintf(stderr, "shell_screenshots: %s is missing or blank\n", qPrintable(path));
                ++failures;
                return;
            }
            std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        };

        // The printer choice after the first frame.
        int choice = 0;
        QObject::connect(scope->dialogs(), &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { choice = id; });
        if (!fake_http::waitUntil([&] { return choice != 0; }, 10000)) {
            std::fprintf(stderr, "shell_screenshots: no printer choice came up\n");
            ++failures;
        }
        shot(QStringLiteral("select-printer"));
        scope->connectedPrinters()->select(QStringLiteral("DNP_DS620"));
        shot(QStringLiteral("select-printer-chosen"));
        scope->dialogs()->complete(choice, true);

        NavigationController *nav = scope->navigationController();
        const QStringList destinations{QStringLiteral("events"),      QStringLiteral("printers"),
                                       QStringLiteral("devices"),     QStringLiteral("kiosk"),
                                       QStringLiteral("setup_health"), QStringLiteral("settings"),
                                       QStringLiteral("photo_pass"),  QStringLiteral("web_server")};
        for (const QString &destination : destinations) {
            nav->navigateToDestination(destination);
            shot(QStringLiteral("shell-") + destination);
        }

        nav->openEvent({{"eventcode", "GALA24"}, {"name", "Spring Gala 2024"}, {"photos", 12}}, QStringLiteral("settings"));
        shot(QStringLiteral("shell-event-settings"));

        nav->navigateToDestination(QStringLiteral("printers"));
        nav->toggleSidebar();
        shot(QStringLiteral("shell-collapsed"));
        nav->toggleSidebar();

        emit scope->printController()->onMessage(QStringLiteral("Printer \"DNP_DS620\" auto-selected"), false);
        scope->notices()->showToast(NoticeCenter::Success, QStringLiteral("'Front desk iPad' connected"),
                                    QStringLiteral("9:41PM"), 0);
        scope->notices()->showToast(NoticeCenter::Error, QStringLiteral("'Photo booth iPhone' disconnected"),
                                    QStringLiteral("9:43PM"), 0);
        shot(QStringLiteral("notices"));
        emit scope->printController()->onMessage(QStringLiteral("Print failed: Printer not found."), true);
        fake_http::spin(700);
        shot(QStringLiteral("notice-error"));

        scope->dispose();
    }
    removePrintingChannelStub();
    return failures == 0 ? 0 : 1;
}
