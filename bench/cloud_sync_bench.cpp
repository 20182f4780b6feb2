// The cloud sync of an empty station: 1,000 photos of about 2 MB each listed by a fake cloud
// on loopback (a child process), downloaded, written into the event folder and stored as
// records, beside curl --parallel fetching the same addresses to files. Prints photos per
// second for both, their ratio (target at least 0.8) and this process's peak memory (the
// station's alone: the fake and curl run as children).
//
//   bench_cloud_sync [--photos N] [--runs N]
#include "fake_cloud.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/log.h"
#include "tests/support/sample_photo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kEvent = QStringLiteral("BENCH");
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("bench");

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename T>
T run(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

// The fake cloud in its own process: lists `count` photos and serves their bytes (eight
// distinct JPEGs of about 2 MB, shared), prints its port, runs until its input closes.
int serve(int count) {
    fake_cloud::FakeCloud cloud(true);
    cloud.addAccount(kEmail, kPassword);
    cloud.addEvent(kEvent, QStringLiteral("Benchmark"));
    std::vector<QByteArray> images;
    for (int i = 0; i < 8; ++i)
        images.push_back(sample_photo::jpegBytes(sample_photo::wavyPhoto(2600, 1750, quint32(100 + i)), 95));
    for (int i = 0; i < count; ++i) {
        fake_cloud::Photo photo;
        photo.id = i + 1;
        photo.fileName = QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        photo.updatedAt = QStringLiteral("2024-05-01T12:%1:%2.000000Z").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        photo.bytes = images[size_t(i) % images.size()];
        cloud.addPhoto(kEvent, photo);
    }
    qint64 total = 0;
    for (int i = 0; i < count; ++i)
        total += images[size_t(i) % images.size()].size();
    std::printf("%d %lld\n", cloud.port(), total);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

struct Figure {
    double seconds = 0;
    int files = 0;
    qint64 bytes = 0; // in the files written
};

qint64 bytesIn(const QString &folder) {
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("IMG_*.jpg")}, QDir::Files))
        total += file.size();
    return total;
}

// curl fetching every address to a file, in parallel (its default of 50 at a time).
Figure curlRun(const QString &base, int count, const QString &folder) {
    QFile config(folder + QStringLiteral("/urls.cfg"));
    config.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        config.write(QStringLiteral("url = \"%1/images/%2/%3\"\noutput = \"%4/%3\"\n").arg(base, kEvent, name, folder).toUtf8());
    }
    config.close();
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--parallel"),
                                         QStringLiteral("--config"), config.fileName()});
    curl.waitForFinished(-1);
    Figure f;
    f.seconds = timer.elapsed() / 1000.0;
    f.files = int(QDir(folder).entryList({QStringLiteral("IMG_*.jpg")}, QDir::Files).size());
    f.bytes = bytesIn(folder);
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl exited %d\n", curl.exitCode());
    return f;
}

// An empty station (its own HOME) logs in, watches the event for all its images, and runs
// sync passes until every photo is stored (a listing holds at most 999).
Figure stationRun(const QString &base, int count, const QString &home) {
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    QDir(home).mkpath(QStringLiteral("Documents/quillon"));
    Figure f;
    {
        Database db(Database::defaultPath());
        auto api = run(QuillonApiController::create(db, QStringLiteral("bench")));
        run(api->setApiUrl(base));
        if (run(api->login(kEmail, kPassword))) {
            std::fprintf(stderr, "login failed\n");
            return f;
        }
        auto events = run(EventsController::create(*api, db));
        PhotoControllerTiming timing;
        timing.cloudPollInterval = std::chrono::hours(1);
        timing.autoDeleteFirstRun = std::chrono::hours(1);
        auto photos = run(PhotoController::create(nullptr, *api, db, nullptr, *events, nullptr, timing));
        api->toggleWatchingEvent(kEvent);
        photos->eventMarkAllImagesSync(kEvent);
        Store store = db.store(PhotoController::photoStore);
        QElapsedTimer timer;
        timer.start();
        for (int pass = 0; pass < 10 && store.count() < count; ++pass)
            run(photos->_pollCloud(kEvent));
        f.seconds = timer.elapsed() / 1000.0;
        f.files = store.count();
        f.bytes = bytesIn(QDir(home).filePath(QStringLiteral("Documents/quillon/") + kEvent));
        photos->dispose();
        events->dispose();
        api->dispose();
    }
    return f;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    int count = 1000, runs = 3;
    const QStringList args = app.arguments();
    if (const int i = int(args.indexOf(QStringLiteral("--photos"))); i > 0 && i + 1 < args.size())
        count = std::max(1, args[i + 1].toInt());
    if (const int i = int(args.indexOf(QStringLiteral("--runs"))); i > 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());
    if (args.contains(QStringLiteral("--serve")))
        return serve(count);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QStringLiteral("--photos"), QString::number(count)});
    if (!server.waitForReadyRead(300'000)) {
        std::fprintf(stderr, "the fake cloud did not start\n");
        return 1;
    }
    const QStringList first = QString::fromLatin1(server.readLine()).trimmed().split(QLatin1Char(' '));
    const QString base = QStringLiteral("http://127.0.0.1:") + first.value(0);
    const qint64 expectedBytes = first.value(1).toLongLong();
    const double megabytes = expectedBytes / 1e6;
    std::printf("%d photos, %.0f MB in all (%.2f MB each), from a fake cloud on loopback; %d run(s), best\n", count,
                megabytes, megabytes / count, runs);

    Figure curlBest, oursBest;
    curlBest.seconds = oursBest.seconds = 1e9;
    for (int r = 0; r < runs; ++r) {
        {
            QTemporaryDir dir;
            const Figure c = curlRun(base, count, dir.path());
            if (c.bytes != expectedBytes)
                std::fprintf(stderr, "curl wrote %lld of %lld bytes\n", c.bytes, expectedBytes);
            if (c.files == count && c.seconds < curlBest.seconds)
                curlBest = c;
            if (c.files != count)
                std::fprintf(stderr, "curl fetched %d of %d\n", c.files, count);
        }
        {
            // The sync logs a dozen lines a photo to stderr; they are not what is measured.
            QTemporaryDir home;
            std::fflush(stderr);
            const int savedErr = ::dup(2);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            const Figure o = stationRun(base, count, home.path());
            ::dup2(savedErr, 2);
            ::close(devNull);
            ::close(savedErr);
            if (o.bytes != expectedBytes)
                std::fprintf(stderr, "the station wrote %lld of %lld bytes\n", o.bytes, expectedBytes);
            if (o.files == count && o.bytes == expectedBytes && o.seconds < oursBest.seconds)
                oursBest = o;
            if (o.files != count)
                std::fprintf(stderr, "the station stored %d of %d\n", o.files, count);
        }
    }
    server.closeWriteChannel();
    server.waitForFinished(10'000);

    const double curlRate = count / curlBest.seconds;
    const double oursRate = count / oursBest.seconds;
    std::printf("%-44s %8.1f photos/s (%.2f s, %.0f MB/s)\n", "curl --parallel to files", curlRate, curlBest.seconds,
                megabytes / curlBest.seconds);
    std::printf("%-44s %8.1f photos/s (%.2f s, %.0f MB/s)\n", "station sync (files and records)", oursRate,
                oursBest.seconds, megabytes / oursBest.seconds);
    const double ratio = oursRate / curlRate;
    std::printf("%-44s %8.2f (target at least 0.8) %s\n", "ratio station / curl", ratio,
                ratio >= 0.8 ? "OK" : "UNDER TARGET");
    std::printf("%-44s %8.1f MiB\n", "peak memory of the station (RSS)", peakKiB() / 1024.0);
    // A slow or busy machine misses the target and says so; only a run that never fetched
    // every photo whole fails.
    return curlBest.files == count && oursBest.files == count ? 0 : 1;
}
