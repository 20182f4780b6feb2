// velloway-cloud-sync --api URL --email E --password P --event CODE [--printer QUEUE]
//                     [--all] [--seconds N] [--db PATH]
//
// The station's cloud sync from a shell: logs in to the cloud API at URL (https, or http on
// this machine), watches the event and runs the sync every 2 s for N seconds (60 by
// default). Photos land in ~/Documents/quillon/<CODE>/; with --printer, new photos are
// printed through the whole print road to that CUPS queue (CUPS_SERVER is respected).
// --all downloads the event's whole history first (stored, not printed); otherwise only
// photos from now on are fetched. The database is a throw-away one unless --db is given.
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "printers/printers.h"
#include "printing_channel.h"

#include "platform/clock.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include "tools/tool_support.h"

#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr, "usage: velloway-cloud-sync --api URL --email E --password P --event CODE "
                         "[--printer QUEUE] [--all] [--seconds N] [--db PATH]\n");
    return 2;
}

// The tool itself; its objects are gone when it returns.
int run() {
    QString api, email, password, event, printer, dbPath;
    bool all = false;
    int seconds = 60;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--all")) all = true;
        else if (a == QLatin1String("--api") && hasValue) api = args[++i];
        else if (a == QLatin1String("--email") && hasValue) email = args[++i];
        else if (a == QLatin1String("--password") && hasValue) password = args[++i];
        else if (a == QLatin1String("--event") && hasValue) event = args[++i];
        else if (a == QLatin1String("--printer") && hasValue) printer = args[++i];
        else if (a == QLatin1String("--seconds") && hasValue) seconds = args[++i].toInt();
        else if (a == QLatin1String("--db") && hasValue) dbPath = args[++i];
        else return usage();
    }
    if (api.isEmpty() || email.isEmpty() || event.isEmpty())
        return usage();

    QTemporaryDir scratch;
    Database db(dbPath.isEmpty() ? scratch.filePath(QStringLiteral("cloud-sync.db")) : dbPath);
    QString error;

    // Printing: the host's channel in this process, over CUPS.
    MethodChannelRegistry registry;
    host::PrintingChannel printing;
    std::unique_ptr<PrintController> printController;
    if (!printer.isEmpty()) {
        printController = printControllerFor(db, registry, printing, printer, QStringLiteral("cloud-demo"));
        if (!printController)
            return 1;
        printController->autoprint.set(true);
    }

    auto apiController = runTask(QuillonApiController::create(db, QStringLiteral("cloud-sync-demo")), &error);
    if (!apiController) {
        std::fprintf(stderr, "cloud client: %s\n", qPrintable(error));
        return 1;
    }
    QuillonApiController &cloud = **apiController;
    if (!runTask([](QuillonApiController &c, QString url) -> QCoro::Task<bool> {
            co_await c.setApiUrl(url);
            co_return true;
        }(cloud, api), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const auto message = runTask(cloud.login(email, password), &error);
    if (!message || *message) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(message && *message ? **message : error));
        return 1;
    }
    std::printf("logged in to %s as %s\n", qPrintable(api), qPrintable(email));

    auto events = runTask(EventsController::create(cloud, db), &error);
    PhotoControllerTiming timing;
    timing.cloudPollInterval = std::chrono::milliseconds(2000);
    auto photos = runTask(PhotoController::create(nullptr, cloud, db, nullptr, **events, printController.get(), timing),
                          &error);
    if (!events || !photos) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!cloud.isWatching(event))
        cloud.toggleWatchingEvent(event);
    if (all && !(*photos)->eventHasQueryTimestamp(event))
        (*photos)->eventMarkAllImagesSync(event);

    const QDir folder(QDir(dataFolder()).filePath(event));
    std::printf("watching %s; photos go to %s%s\n", qPrintable(event), qPrintable(folder.absolutePath()),
                printer.isEmpty() ? "" : qPrintable(QStringLiteral(" and print on ") + printer));
    std::fflush(stdout);
    // Each photo stored for the event, as it arrives.
    QSet<QString> seen;
    QTimer show;
    QObject::connect(&show, &QTimer::timeout, [&] {
        for (const DbRecord &record : db.store(PhotoController::photoStore)
                                          .find(Finder(Filter::equals(QStringLiteral("eventcode"), event))
                                                    .sortedBy(QStringLiteral("timestamp")))) {
            if (seen.contains(record.key.toString()))
                continue;
            seen.insert(record.key.toString());
            std::printf("arrived: %s\n", record.value.value("path", "").c_str());
            std::fflush(stdout);
        }
    });
    show.start(500);
    // When the time is up: no new pass, and the one running (with its prints) ends first.
    QTimer::singleShot(std::max(1, seconds) * 1000, QCoreApplication::instance(), [&] {
        (*photos)->dispose();
        auto *wait = new QTimer(QCoreApplication::instance());
        QObject::connect(wait, &QTimer::timeout, QCoreApplication::instance(), [&] {
            if (!(*photos)->pollCloudBusy.value())
                QCoreApplication::quit();
        });
        wait->start(100);
    });
    QCoreApplication::exec();
    show.stop();

    const int stored = db.store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), event));
    std::printf("%d photo(s) of %s stored\n", stored, qPrintable(event));
    (*events)->dispose();
    printing.waitForIdle();
    if (printController)
        printController->dispose();
    cloud.dispose();
    return 0;
}

} // namespace

int main(int argc, char **argv) { return offscreenToolMain(argc, argv, run); }
