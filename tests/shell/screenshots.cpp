// Screenshots of the operator window for review: the station as `make run` starts it
// (scripted printers in place of CUPS, the built-in remote configuration), on each
// destination, with the sidebar collapsed, with an event open, with a print notice and
// toasts, with the start-up printer choice, and the cloud login (the fake cloud on
// loopback as the cloud API): the app bar logged out and in, the login page with its
// checks and dialogs. Run under Xvfb with the xcb platform:
//   shell_screenshots <output folder>
// Fails when a picture could not be taken or is one plain colour.
#include "app_entry.h"
#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "fake_cloud.h"
#include "platform/database.h"
#include "ui/shell/login_backend.h"
#include "platform/log.h"
#include "models/fake_http.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/screenshot_support.h"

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

// How long a step may take before it counts as failed. Only a failure waits this long; on a
// loaded machine the software renderer holds up the window's thread for seconds at a time,
// and every step waits for the window (and the cloud's answer) to get through.
constexpr int kStepLimitMs = 60000;

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());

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

    // The cloud API is the fake cloud, reachable over Ethernet.
    fake_cloud::FakeCloud cloud;
    cloud.addAccount(QStringLiteral("op@example.com"), QStringLiteral("s3cret pass"));
    {
        QDir().mkpath(home.path() + QStringLiteral("/Documents/quillon"));
        Database db(home.path() + QStringLiteral("/Documents/quillon/.velloway.db"));
        QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), cloud.url().toStdString());
    }
    AppScopeOptions options = testing_support::offlineStationOptions(true);
    options.connectivity.connectionKinds = [] { return Connectivity::Kinds{NetworkInterfaceInfo::Kind::Ethernet}; };

    int failures = 0;
    {
        QQmlApplicationEngine engine;
        if (!velloway::startAppWith(engine, options))
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return 1;
        window->show();
        if (!fake_http::waitUntil([&] { return scope->isReady(); }, kStepLimitMs)) {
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
        if (!fake_http::waitUntil([&] { return choice != 0; }, kStepLimitMs)) {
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
        const int connected = scope->notices()->showToast(
            NoticeCenter::Success, QStringLiteral("'Front desk iPad' connected"), QStringLiteral("9:41PM"), 0);
        const int disconnected = scope->notices()->showToast(
            NoticeCenter::Error, QStringLiteral("'Photo booth iPhone' disconnected"), QStringLiteral("9:43PM"), 0);
        shot(QStringLiteral("notices"));
        emit scope->printController()->onMessage(QStringLiteral("Print failed: Printer not found."), true);
        fake_http::spin(700);
        shot(QStringLiteral("notice-error"));

        // The cloud login.
        scope->notices()->dismissToast(connected);
        scope->notices()->dismissToast(disconnected);
        // Items and dialogs (popups) by their object names.
        auto find = [&](const char *name) { return findNamed(window->contentItem(), QLatin1String(name)); };
        auto visible = [&](const char *name) { return find(name) && find(name)->property("visible").toBool(); };
        auto step = [&](bool done, const char *what) {
            if (!done) {
                std::fprintf(stderr, "shell_screenshots: %s\n", what);
                ++failures;
            }
            return done;
        };
        int lastDialog = 0;
        QObject::connect(scope->dialogs(), &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { lastDialog = id; });
        nav->navigateToDestination(QStringLiteral("events"));
        if (step(fake_http::waitUntil([&] { return visible("loginButton"); }, kStepLimitMs), "the app bar offers no Login")) {
            shot(QStringLiteral("app-bar-logged-out"));
            QMetaObject::invokeMethod(find("appBar"), "loginRequested");
            step(fake_http::waitUntil([&] { return find("LoginScreen") != nullptr; }, kStepLimitMs), "no login page");
            shot(QStringLiteral("login"));
            QObject *page = find("LoginScreen");
            auto *login = page ? page->findChild<LoginBackend *>() : nullptr;
            if (step(login != nullptr, "the login page has no backend")) {
                find("emailField")->setProperty("text", QStringLiteral("abc"));
                login->submit(QStringLiteral("abc"), QString());
                shot(QStringLiteral("login-field-checks"));
                find("emailField")->setProperty("text", QStringLiteral("op@example.com"));
                find("passwordField")->setProperty("text", QStringLiteral("wrong"));
                login->submit(QStringLiteral("op@example.com"), QStringLiteral("wrong"));
                step(fake_http::waitUntil([&] { return visible("loginErrorDialog"); }, kStepLimitMs), "no Login Error");
                shot(QStringLiteral("login-error"));
                scope->dialogs()->complete(lastDialog, QStringLiteral("Close"));
                login->chooseEnvironment();
                step(fake_http::waitUntil([&] { return visible("environmentDialog"); }, kStepLimitMs), "no Select Environment");
                shot(QStringLiteral("login-select-environment"));
                scope->dialogs()->complete(lastDialog, QVariant());
                login->submit(QStringLiteral("op@example.com"), QStringLiteral("s3cret pass"));
                step(fake_http::waitUntil([&] { return visible("logoutButton") && !find("LoginScreen"); }, kStepLimitMs),
                     "the login did not end in Logout");
                shot(QStringLiteral("app-bar-logged-in"));
                QMetaObject::invokeMethod(find("logoutButton"), "clicked");
                step(fake_http::waitUntil([&] { return visible("logoutConfirmDialog"); }, kStepLimitMs), "no Logout?");
                shot(QStringLiteral("logout-confirm"));
                scope->dialogs()->complete(lastDialog, QStringLiteral("Cancel"));
            }
        }

        scope->dispose();
    }
    removePrintingChannelStub();
    return failures == 0 ? 0 : 1;
}
