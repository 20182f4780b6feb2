// A station that only imports from one capture device and prints to a recording channel:
// each "print" call appends "<file name> <copies>" to a file. The crash test kills it with
// SIGKILL in the middle of an import and starts it again on the same HOME.
//
//   device_import_worker --port PORT --cursor N --prints FILE
#include "controllers/devices_controller.h"
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "printers.h"
#include "printers_windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <QCoro/QCoroTask>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    QMap<QString, QString> arg;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2)
        arg[args[i]] = args[i + 1];

    const QString printer = QStringLiteral("Worker Printer");
    MethodChannelRegistry registry;
    const QString printsFile = arg.value(QStringLiteral("--prints"));
    registry.setHandler(kPrintingChannelName, [&](const QString &method, const QVariant &arguments, MethodResult result) {
        const QVariantMap a = arguments.toMap();
        if (method == QLatin1String("list"))
            return result.success(QVariantList{QVariantMap{{"name", printer}, {"driverName", "Worker"}, {"status", 1}, {"isDefault", true}}});
        if (method == QLatin1String("supportedSizes"))
            return result.success(QVariantList{QVariantMap{{"name", "4x6"}, {"code", 1}, {"widthMm", 101.6}, {"heightMm", 152.4}}});
        if (method == QLatin1String("getDpi"))
            return result.success(QVariantList{300, 300});
        if (method == QLatin1String("getDefaultConfig"))
            return result.success(QVariant());
        if (method == QLatin1String("print")) {
            QFile file(printsFile);
            file.open(QIODevice::Append);
            file.write(QStringLiteral("%1 %2\n")
                           .arg(QFileInfo(a.value(QStringLiteral("imagePath")).toString()).fileName())
                           .arg(a.value(QStringLiteral("copies")).toInt())
                           .toUtf8());
            file.close();
            return result.success(QVariant());
        }
        result.notImplemented();
    });

    Database db(Database::defaultPath());
    auto run = [](auto task) { return QCoro::waitFor(std::move(task)); };
    run(Printers::initialize(db, &registry));
    db.store(PrintController::settingsStoreName).put("selectedPrinter", printer.toStdString());
    db.store(PrintController::settingsStoreName).put("confirmationPrintMode", "off");
    PrintControllerTiming printTiming;
    printTiming.pollInterval = std::chrono::hours(1);
    const nlohmann::ordered_json noSpoof;
    auto print = run(PrintController::create(nullptr, QStringLiteral("worker"), noSpoof, db, printTiming));
    QElapsedTimer wait;
    wait.start();
    while (print->printSizes.isLoading() && wait.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    print->autoprint.set(true);

    auto api = run(QuillonApiController::create(db, QStringLiteral("worker")));
    auto events = run(EventsController::create(*api, db));
    DevicesControllerOptions options;
    options.autoStart = false;
    options.usbLibrary.clear();
    options.subnetScan = false;
    auto devices = run(DevicesController::create(db, options));
    const QString name = QStringLiteral("Booth");
    // A device polled before: what it asks for now prints.
    Store cursors = db.store(PhotoController::deviceCursorStore);
    if (!cursors.contains(name))
        cursors.put(name, nlohmann::ordered_json{{"timestamp", arg.value(QStringLiteral("--cursor")).toLongLong()}});
    Device device;
    device.id = QStringLiteral("worker-booth");
    device.name = name;
    device.host = QStringLiteral("127.0.0.1");
    device.port = arg.value(QStringLiteral("--port")).toInt();
    device.autoRemove = false;
    devices->add(device);
    PhotoControllerTiming timing;
    timing.cloudPollInterval = std::chrono::hours(1);
    timing.externalPollInterval = std::chrono::hours(1);
    timing.devicePollInterval = std::chrono::milliseconds(100);
    auto photos = run(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
    return app.exec();
}
