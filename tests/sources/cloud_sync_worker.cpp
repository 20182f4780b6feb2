// A station that only syncs one cloud event and prints to a recording channel: each "print"
// call appends "<file name> <copies>" to a file. The crash test kills it with SIGKILL in the
// middle of a sync and starts it again on the same HOME.
//
//   cloud_sync_worker --api URL --email E --password P --event CODE --since ISO --prints FILE
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "models/iso_time.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "../support/recording_worker.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

// The worker itself; its objects are gone when it returns.
int serve() {
    const QMap<QString, QString> arg = worker_support::pairedArguments(QCoreApplication::arguments().mid(1));
    MethodChannelRegistry registry;
    Database db(Database::defaultPath());
    auto run = [](auto task) { return QCoro::waitFor(std::move(task)); };
    auto print = worker_support::startRecordingPrinter(db, registry, arg.value(QStringLiteral("--prints")));

    auto api = run(QuillonApiController::create(db, QStringLiteral("worker")));
    if (!api->isAuthenticated.value()) {
        run(api->setApiUrl(arg.value(QStringLiteral("--api"))));
        const auto message = run(api->login(arg.value(QStringLiteral("--email")), arg.value(QStringLiteral("--password"))));
        if (message) {
            std::fprintf(stderr, "login: %s\n", qPrintable(*message));
            return 1;
        }
    }
    auto events = run(EventsController::create(*api, db));
    PhotoControllerTiming timing;
    timing.cloudPollInterval = std::chrono::milliseconds(100);
    auto photos = run(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), timing));
    const QString event = arg.value(QStringLiteral("--event"));
    if (!api->isWatching(event))
        api->toggleWatchingEvent(event);
    if (!photos->eventHasQueryTimestamp(event))
        photos->eventSetQueryTimestamp(event, *iso_time::parseMicros(arg.value(QStringLiteral("--since"))));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) { return worker_support::workerMain(argc, argv, serve); }
