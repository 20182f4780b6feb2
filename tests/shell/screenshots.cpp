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
#include "platform/method_channel.h"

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
#include <functional>

namespace {

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()> &condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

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
    MethodChannelRegistry::instance().setHandler(
        QStringLiteral("com.orvella/printing"), [](const QString &method, const QVariant &, MethodResult result) {
            if (method == QLatin1String("list"))
                result.success(QVariantList{
                    QVariantMap{{"name", "DNP_DS620"}, {"driverName", "DNP DS620"}, {"status", 1}, {"isDefault", true}},
                    QVariantMap{{"name", "Citizen_CX02"}, {"driverName", "Citizen CX-02"}, {"status", 2}, {"isDefault", false}},
                    QVariantMap{{"name", "Office_Laser"}, {"driverName", "HP LaserJet"}, {"status", 0}, {"isDefault", false}}});
            else if (method == QLatin1String("supportedSizes"))
                result.success(QVariantList{});
            else if (method == QLatin1String("getDpi"))
                result.success(QVariantList{300, 300});
            else
                result.notImplemented();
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
        if (!waitFor([&] { return scope->isReady(); }, 30000)) {
            std::fprintf(stderr, "shell_screenshots: the app did not start: %s\n", qPrintable(scope->startError()));
            return 1;
        }
        auto shot = [&](const QString &name) {
            spin(900); // animations (sidebar 180 ms, toasts 600 ms) settle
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
        if (!waitFor([&] { return choice != 0; }, 10000)) {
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
        spin(700);
        shot(QStringLiteral("notice-error"));

        scope->dispose();
    }
    MethodChannelRegistry::instance().removeHandler(QStringLiteral("com.orvella/printing"));
    return failures == 0 ? 0 : 1;
}
