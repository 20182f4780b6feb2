// Start-up to the first frame of the operator window, with 100,000 photos in the database.
//
// The benchmark fills a HOME once (100,000 records in "photos" across 200 events), then
// starts the station several times as a fresh process, the way the host does (QApplication,
// Material, the host's printing channel over CUPS, the app module), and measures from the
// process start to the first frame of the sidebar shell; each run also reports its resident
// memory one second after that frame. It prints every run and the medians (target: first
// frame under 1 s). Without a display it runs itself under Xvfb.
//
//   startup_bench [runs]
#include "app_entry.h"
#include "xvfb_reexec.h"
#include "support/offline_station.h"
#include "printing_channel.h"
#include "providers.h"

#include "models/photo.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPhotos = 100'000;
constexpr int kEvents = 200;

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void fillDatabase(const QString &home) {
    QDir(home).mkpath(QStringLiteral("Documents/quillon"));
    Database db(home + QStringLiteral("/Documents/quillon/.velloway.db"));
    db.ensureIndex(QStringLiteral("photos"), {QStringLiteral("eventcode"), QStringLiteral("timestamp")},
                   SortOrder::Descending);
    Store photos = db.store(QStringLiteral("photos"));
    Store events = db.store(QStringLiteral("events"));
    const qint64 start = 1'700'000'000'000'000;
    db.transaction([&] {
        for (int e = 0; e < kEvents; ++e) {
            const QString code = QStringLiteral("EVT%1").arg(e, 3, 10, QLatin1Char('0'));
            events.put(code, {{"eventcode", code.toStdString()},
                              {"name", QStringLiteral("Event %1").arg(e).toStdString()},
                              {"photos", kPhotos / kEvents},
                              {"lastPhoto", start / 1000}});
        }
        for (int i = 0; i < kPhotos; ++i) {
            Photo photo;
            photo.id = QStringLiteral("photo-%1").arg(i);
            photo.fileId = QStringLiteral("file-%1").arg(i);
            photo.address = QStringLiteral("192.168.1.20:6000");
            photo.eventcode = QStringLiteral("EVT%1").arg(i % kEvents, 3, 10, QLatin1Char('0'));
            photo.width = 4000;
            photo.height = 6000;
            photo.timestamp = start + qint64(i) * 1'000'000;
            photo.path = home + QStringLiteral("/Documents/quillon/") + photo.eventcode + QStringLiteral("/") +
                         photo.fileId + QStringLiteral(".jpg");
            photo.source = i % 3 == 0 ? PhotoSource::cloud : PhotoSource::tandemsync;
            if (i % 10 == 0)
                photo.phones = {QStringLiteral("+1 555 0100")};
            photos.put(photo.fileId, photo.toMap());
        }
    });
}

// One station start in this process; prints "frame <ms since the spawn> main <ms since
// main()> rss <kB>".
int child(int argc, char **argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    const qint64 spawnedAt = qgetenv("VELLOWAY_BENCH_SPAWN_MS").toLongLong();
    const qint64 mainAt = QDateTime::currentMSecsSinceEpoch();
    devlog::setFileEnabled(false);
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    QApplication application(argc, argv);
    const qint64 applicationMs = sinceMain.elapsed();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    host::PrintingChannel printing;
    host::registerHostChannels(MethodChannelRegistry::instance(), printing);
    int code = 1;
    {
        QQmlApplicationEngine engine;
        // Nothing leaves this machine: the remote configuration and the cloud probe go to a
        // closed loopback port (the built-in fallback is used), and no analytics or web server.
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.remoteConfig.configUrl =
            QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(testing_support::closedLoopbackPort()));
        if (!velloway::startAppWith(engine, options))
            return 1;
        const qint64 windowMs = sinceMain.elapsed();
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return 1;
        std::atomic<qint64> frameMs{-1};
        std::atomic<bool> shellMade{false}, shellSynced{false};
        // The shell is made as the scope turns ready (the window's binding reacts first).
        qint64 readyMs = -1;
        QObject::connect(scope, &AppScope::readyChanged, [&] {
            readyMs = sinceMain.elapsed();
            shellMade = scope->isReady();
        });
        // The render thread: a frame whose scene was taken after the shell was made.
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [&] { shellSynced = shellSynced || shellMade; },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                if (shellSynced && frameMs.load() < 0)
                    frameMs = sinceMain.elapsed();
            },
            Qt::DirectConnection);
        window->show();
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!scope->startError().isEmpty()) {
                std::fprintf(stderr, "start-up failed: %s\n", qPrintable(scope->startError()));
                QCoreApplication::exit(1);
            }
            if (frameMs.load() >= 0) {
                poll.stop();
                QTimer::singleShot(1000, [&] {
                    const qint64 sinceSpawn = mainAt - spawnedAt + frameMs.load();
                    std::printf("frame %lld main %lld rss %ld application %lld window %lld ready %lld\n",
                                static_cast<long long>(sinceSpawn), static_cast<long long>(frameMs.load()),
                                residentKb(), static_cast<long long>(applicationMs),
                                static_cast<long long>(windowMs), static_cast<long long>(readyMs));
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
        });
        poll.start();
        QTimer::singleShot(60'000, [] { QCoreApplication::exit(2); });
        code = QApplication::exec();
        scope->dispose();
    }
    host::unregisterHostChannels(MethodChannelRegistry::instance());
    printing.waitForIdle();
    return code;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starts the station `runs` times (after one start that is not counted) with the given
// Qt Quick renderer and prints each run and the medians.
bool measure(QProcessEnvironment env, const QString &backend, const char *renderer, int runs) {
    if (backend.isEmpty())
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    else
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), backend);
    std::printf("--- %s\n", renderer);
    std::vector<double> frames;
    std::vector<long> rss;
    for (int run = 0; run <= runs; ++run) {
        QProcess process;
        env.insert(QStringLiteral("VELLOWAY_BENCH_SPAWN_MS"), QString::number(QDateTime::currentMSecsSinceEpoch()));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        process.waitForFinished(70'000);
        const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 12 || fields[0] != "frame") {
            std::fprintf(stderr, "run %d: no frame reported (exit %d)\n", run, process.exitCode());
            return false;
        }
        const double frame = fields[1].toDouble();
        const long kb = fields[5].toLong();
        if (run == 0) // the first start of a HOME also writes its identity
            continue;
        frames.push_back(frame);
        rss.push_back(kb);
        std::printf("run %d: first frame after %.0f ms (main() + %s ms: application %s, window %s, controllers ready "
                    "%s), resident %ld MiB\n",
                    run, frame, fields[3].constData(), fields[7].constData(), fields[9].constData(),
                    fields[11].constData(), kb / 1024);
    }
    std::printf("startup to first frame, %s (median of %d, %d photos): %.0f ms (target < 1000 ms)\n", renderer, runs,
                kPhotos, median(frames));
    std::printf("resident memory after start-up, %s (median): %ld MiB\n", renderer, median(rss) / 1024);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    if (runUnderXvfbWithoutDisplay(argc, argv) != 0)
        return 1;
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;

    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    QElapsedTimer fill;
    fill.start();
    fillDatabase(home.path());
    std::printf("database: %d photos in %d events, written in %.1f s\n", kPhotos, kEvents, fill.elapsed() / 1000.0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    {
        QTcpServer closed; // the content server is not reachable: the built-in configuration
        closed.listen(QHostAddress::LocalHost, 0);
        env.insert(QStringLiteral("VELLOWAY_REMOTE_CONFIG_URL"),
                   QStringLiteral("http://127.0.0.1:%1/config.json").arg(closed.serverPort()));
    }
    env.insert(QStringLiteral("VELLOWAY_ASSETS_DIR"), QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets"));

    // Xvfb has no GPU: OpenGL is emulated by llvmpipe on the CPU, far slower than a
    // station's graphics card. Qt Quick's software renderer is measured beside it.
    if (!measure(env, QString(), "OpenGL (llvmpipe under Xvfb)", runs))
        return 1;
    if (!measure(env, QStringLiteral("software"), "Qt Quick software renderer", runs))
        return 1;
    return 0;
}
