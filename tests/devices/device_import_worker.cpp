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
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "../support/recording_worker.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <QCoro/QCoroTask>

namespace {

// The worker itself; its objects are gone when it returns.
int serve() {
    const QMap<QString, QString> arg = worker_support::pairedArguments(QCoreApplication::arguments().mid(1));
    MethodChannelRegistry registry;
    Database db(Database::defaultPath());
    auto run = [](auto task) { return QCoro::waitFor(std::move(task)); };
    auto print = worker_support::startRecordingPrinter(db, registry, arg.value(QStringLiteral("--prints")));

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
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) { return worker_support::workerMain(argc, argv, serve); }
