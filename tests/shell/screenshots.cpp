// Screenshots of the operator window for review: the station as `make run` starts it
// (scripted printers in place of CUPS, the built-in remote configuration), on each
// destination, with the sidebar collapsed, with an event open, with a print notice and
// toasts, with the disk notice, with the start-up printer choice, and the cloud login (the
// fake cloud on loopback as the cloud API): the app bar logged out and in, the login page
// with its checks and dialogs. Run under Xvfb with the xcb platform:
//   shell_screenshots <screenshots folder>   (writes shell/)
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "fake_cloud.h"
#include "platform/database.h"
#include "platform/disk_room.h"
#include "ui/notice_center.h"
#include "ui/shell/login_backend.h"
#include "support/screenshot_tour.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

using namespace testing_support;

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("shell"));
    if (!tour.hasFolder())
        return 2;
    // Only a failure waits this long: on a loaded machine the software renderer holds up the
    // window's thread for seconds at a time, and every step waits for the window (and the
    // cloud's answer) to get through.
    tour.stepLimit = std::chrono::seconds(60);
    // The tour takes its own picture of the printer choice.
    tour.answersPrinterChoice = false;

    QGuiApplication app(argc, argv);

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
        QDir().mkpath(tour.home() + QStringLiteral("/Documents/quillon"));
        Database db(tour.home() + QStringLiteral("/Documents/quillon/.velloway.db"));
        QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), cloud.url().toStdString());
    }
    AppScopeOptions options = testing_support::offlineStationOptions(true);
    options.connectivity.connectionKinds = [] { return Connectivity::Kinds{NetworkInterfaceInfo::Kind::Ethernet}; };
    // The room on the data folder's disk, which the tour runs short.
    auto diskRoom = std::make_shared<DiskRoom>();
    options.diskRoom = diskRoom;

    {
        QQmlApplicationEngine engine;
        if (!tour.start(engine, options))
            return 1;
        QQuickWindow *window = tour.window;
        AppScope *scope = tour.scope;
        // Animations (sidebar 180 ms, toasts 600 ms) settle.
        auto shot = [&](const QString &name) { tour.shot(name, std::chrono::milliseconds(900)); };
        // The newest dialog the tour opened.
        auto lastDialog = [&] {
            const QList<int> opened = tour.takeDialogs();
            return opened.isEmpty() ? 0 : opened.last();
        };

        // The printer choice after the first frame.
        tour.waitForDialog(QStringLiteral("no printer choice came up"));
        const int choice = lastDialog();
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
        keepTurning(std::chrono::milliseconds(700));
        shot(QStringLiteral("notice-error"));

        // The disk running short: the station's own notice, whole at 1280 x 720.
        scope->notices()->dismissToast(connected);
        scope->notices()->dismissToast(disconnected);
        emit diskRoom->lowSpace();
        shot(QStringLiteral("notice-disk-full"));
        for (const Toast &toast : std::vector<Toast>(scope->notices()->toastModel().rows()))
            scope->notices()->dismissToast(toast.id);

        // The cloud login.
        // Items and dialogs (popups) by their object names.
        auto find = [&](const char *name) { return findNamed(window->contentItem(), QLatin1String(name)); };
        auto visible = [&](const char *name) { return find(name) && find(name)->property("visible").toBool(); };
        nav->navigateToDestination(QStringLiteral("events"));
        if (tour.waitForStep([&] { return visible("loginButton"); }, QStringLiteral("the app bar offers no Login"))) {
            shot(QStringLiteral("app-bar-logged-out"));
            QMetaObject::invokeMethod(find("appBar"), "loginRequested");
            tour.waitForStep([&] { return find("LoginScreen") != nullptr; }, QStringLiteral("no login page"));
            shot(QStringLiteral("login"));
            QObject *page = find("LoginScreen");
            auto *login = page ? page->findChild<LoginBackend *>() : nullptr;
            if (tour.step(login != nullptr, QStringLiteral("the login page has no backend"))) {
                find("emailField")->setProperty("text", QStringLiteral("abc"));
                login->submit(QStringLiteral("abc"), QString());
                shot(QStringLiteral("login-field-checks"));
                find("emailField")->setProperty("text", QStringLiteral("op@example.com"));
                find("passwordField")->setProperty("text", QStringLiteral("wrong"));
                login->submit(QStringLiteral("op@example.com"), QStringLiteral("wrong"));
                tour.waitForStep([&] { return visible("loginErrorDialog"); }, QStringLiteral("no Login Error"));
                shot(QStringLiteral("login-error"));
                scope->dialogs()->complete(lastDialog(), QStringLiteral("Close"));
                login->chooseEnvironment();
                tour.waitForStep([&] { return visible("environmentDialog"); }, QStringLiteral("no Select Environment"));
                shot(QStringLiteral("login-select-environment"));
                scope->dialogs()->complete(lastDialog(), QVariant());
                login->submit(QStringLiteral("op@example.com"), QStringLiteral("s3cret pass"));
                tour.waitForStep([&] { return visible("logoutButton") && !find("LoginScreen"); },
                               QStringLiteral("the login did not end in Logout"));
                shot(QStringLiteral("app-bar-logged-in"));
                QMetaObject::invokeMethod(find("logoutButton"), "clicked");
                tour.waitForStep([&] { return visible("logoutConfirmDialog"); }, QStringLiteral("no Logout?"));
                shot(QStringLiteral("logout-confirm"));
                scope->dialogs()->complete(lastDialog(), QStringLiteral("Cancel"));
            }
        }

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.finish();
}
