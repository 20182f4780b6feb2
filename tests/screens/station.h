#pragma once

// A started app scope over a temporary HOME for the screen tests: a printer "Station
// Printer" with 4x6 (code 1) and 5x5 (code 3) on a recording printing channel, the content
// server and the cloud API on closed loopback ports, and helpers that store events and
// photos (real JPEG files in the event folders). StationOptions point the cloud API at a
// fake cloud, or leave the printing channel to the caller (the host's, over CUPS) with the
// printer it selects.

#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"

#include "support/test_support.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

namespace screens_test {

inline const QString kPrinter = QStringLiteral("Station Printer");

struct PrintCall {
    QVariantMap args;
    QImage image;
    int copies() const { return args.value(QStringLiteral("copies")).toInt(); }
    QString size() const { return args.value(QStringLiteral("size")).toString(); }
};

// Every snack bar shown or waiting, in order (the queue is emptied on the way).
inline QStringList drainSnackBars(NoticeCenter &notices) {
    QStringList messages;
    while (!notices.snackBar().isEmpty()) {
        messages << notices.snackBar().value(QStringLiteral("message")).toString();
        notices.hideSnackBar();
    }
    return messages;
}

inline quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// What a test changes about its station before it starts.
struct StationOptions {
    // The cloud API address (a fake cloud on loopback); empty: a closed loopback port.
    QString apiUrl{};
    // The folder whose config/config.json stands for the remote configuration; empty: the
    // app's own assets.
    QString assetsFolder{};
    // Runs with the temporary HOME before anything is stored in it.
    std::function<void(const QString &home)> prepareHome{};
    // Changes to the scope's options before it starts (a web server on a free port,
    // capture-device discovery, scripted network set-up, a fake window manager).
    std::function<void(AppScopeOptions &)> adjust{};
    // False: the caller has put a printing channel in place.
    bool recordPrints = true;
    // The printer selected (and, when prints are recorded, the one the channel lists).
    QString printer = kPrinter;
};

class Station {
    static StationOptions withAdjust(std::function<void(AppScopeOptions &)> adjust) {
        StationOptions options;
        options.adjust = std::move(adjust);
        return options;
    }

public:
    explicit Station(std::function<void(AppScopeOptions &)> adjust) : Station(withAdjust(std::move(adjust))) {}
    explicit Station(StationOptions stationOptions = {}) : _printer(stationOptions.printer) {
        if (stationOptions.prepareHome)
            stationOptions.prepareHome(home.path());
        if (stationOptions.recordPrints)
            MethodChannelRegistry::instance().setHandler(
                kPrintingChannelName, [this](const QString &method, const QVariant &arguments, MethodResult result) {
                    handle(method, arguments.toMap(), result);
                });
        {
            Database db(QDir(home.dataFolder()).filePath(QStringLiteral(".velloway.db")));
            Store settings = db.store(PrintController::settingsStoreName);
            settings.put("selectedPrinter", stationOptions.printer.toStdString());
            settings.put("confirmationPrintMode", "off");
            const QString apiUrl = stationOptions.apiUrl.isEmpty()
                                       ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort())
                                       : stationOptions.apiUrl;
            QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), apiUrl.toStdString());
        }
        AppScopeOptions options;
        options.remoteConfig.configUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(closedPort()));
        options.remoteConfig.assetsFolder = stationOptions.assetsFolder.isEmpty()
                                                ? testing_support::sourcePath(QStringLiteral("app/assets"))
                                                : stationOptions.assetsFolder;
        // The launcher and the window are recorded, not used.
        options.launchUrl = [this](const QUrl &url) {
            launched << url;
            return launcherWorks;
        };
        options.closeWindow = [this] { ++windowCloses; };
        options.analytics = AnalyticsSettings();
        options.installCrashLog = false;
        options.startWebServer = false;
        options.connectivity.followNetworkChanges = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        if (stationOptions.adjust)
            stationOptions.adjust(options);
        scope = std::make_unique<AppScope>(options);
        testing_support::await(scope->start());
        // Settle the printer's size lists before anything prints.
        testing_support::await(scope->printController()->refreshPrintSizes());
    }
    ~Station() {
        scope->dispose();
        scope.reset();
        MethodChannelRegistry::instance().removeHandler(kPrintingChannelName);
        Printers::reset();
        clock_now::set({});
    }

    EventsController &events() { return *qobject_cast<EventsController *>(scope->eventsController()); }
    PhotoController &photos() { return *qobject_cast<PhotoController *>(scope->photoController()); }
    PrintController &print() { return *scope->printController(); }
    QuillonApiController &api() { return *qobject_cast<QuillonApiController *>(scope->quillonApiController()); }
    DialogService &dialogs() { return *scope->dialogs(); }
    Database &database() { return *scope->database(); }

    // A photo of the event, `color` all over, stored with a JPEG in the event folder. Each
    // photo is a second newer than the one before, so pages list them in reverse order.
    Photo addPhoto(const QString &eventcode, const QString &id, int w, int h, QColor color = Qt::red) {
        addEvent(eventcode);
        QDir().mkpath(QDir(home.dataFolder()).filePath(eventcode));
        const QString path = QDir(home.dataFolder()).filePath(eventcode + QLatin1Char('/') + id + QStringLiteral(".jpg"));
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        image.save(path, "JPEG", 90);
        Photo photo;
        photo.id = id;
        photo.fileId = id;
        photo.address = id;
        photo.eventcode = eventcode;
        photo.width = w;
        photo.height = h;
        photo.path = path;
        photo.source = PhotoSource::cloud;
        _now = _now.addSecs(1);
        const QDateTime at = _now;
        clock_now::set([at] { return at; });
        photos().addPhoto(photo);
        return *photos().getPhoto(id);
    }

    // The event's record, as a photo source makes it on meeting a new code.
    void addEvent(const QString &eventcode) {
        Store store = database().store(EventsController::storeName);
        if (!store.get(eventcode))
            store.put(eventcode, Event(eventcode, eventcode).toMap());
    }

    testing_support::TempHome home;
    std::unique_ptr<AppScope> scope;
    QList<PrintCall> prints;
    bool failPrints = false;
    // Runs inside each print call, after it is recorded (a test acting while a job is in hand).
    std::function<void()> onPrint;
    // Print calls are recorded and left unanswered, in heldPrints, for the test to answer.
    bool holdPrints = false;
    std::vector<MethodResult> heldPrints;
    // The host's answer to "getDpi"; failDpi answers with a channel error instead.
    QVariant dpi = QVariantList{300, 300};
    bool failDpi = false;
    bool failSizes = false;
    // Addresses and files handed to the launcher, and whether it opens them.
    QList<QUrl> launched;
    bool launcherWorks = true;
    int windowCloses = 0;

private:
    void handle(const QString &method, const QVariantMap &args, const MethodResult &result) {
        if (method == QLatin1String("list"))
            return result.success(QVariantList{QVariantMap{{QStringLiteral("name"), _printer},
                                                           {QStringLiteral("driverName"), QStringLiteral("Script")},
                                                           {QStringLiteral("status"), 1},
                                                           {QStringLiteral("isDefault"), true}}});
        if (method == QLatin1String("supportedSizes") && failSizes)
            return result.error(QStringLiteral("SIZES_ERROR"), QStringLiteral("The printer did not answer."));
        if (method == QLatin1String("supportedSizes"))
            return result.success(QVariantList{
                QVariantMap{{QStringLiteral("name"), QStringLiteral("4x6")}, {QStringLiteral("code"), 1},
                            {QStringLiteral("widthMm"), 101.6}, {QStringLiteral("heightMm"), 152.4}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("5x5")}, {QStringLiteral("code"), 3},
                            {QStringLiteral("widthMm"), 127.0}, {QStringLiteral("heightMm"), 127.0}}});
        if (method == QLatin1String("getDpi") && failDpi)
            return result.error(QStringLiteral("DPI_ERROR"), QStringLiteral("The printer did not answer."));
        if (method == QLatin1String("getDpi"))
            return result.success(dpi);
        if (method == QLatin1String("getDefaultConfig"))
            return result.success(QVariant());
        if (method == QLatin1String("print")) {
            PrintCall call{args, QImage(args.value(QStringLiteral("imagePath")).toString())};
            prints.append(call);
            if (onPrint)
                onPrint();
            if (holdPrints) {
                heldPrints.push_back(result);
                return;
            }
            if (failPrints)
                return result.error(QStringLiteral("PRINT_ERROR"), QStringLiteral("An error occurred while printing."), 5);
            return result.success(QVariant());
        }
        result.notImplemented();
    }

    QString _printer;
    QDateTime _now = QDateTime::currentDateTimeUtc();
};

} // namespace screens_test
