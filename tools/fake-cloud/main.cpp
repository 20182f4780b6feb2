// velloway-fake-cloud [--port P] [--email E] [--password P] [--event CODE] [--name NAME]
//                     [--every SECONDS] [--count N] [--collections N] [--station yes]
//
// A stand-in for the maker's cloud API on 127.0.0.1, for trying the station's cloud sync by
// hand: one account, one event, and a new photo (a JPEG with one copy asked for and a
// print request stamped now) every few seconds until --count photos are listed. With
// --collections, that many guest collections of the event share its photos between them
// (photo n in collection n modulo N). With --station yes, the station of this user (its
// database in ~/Documents/quillon) is pointed at this cloud. Runs until interrupted.
#include "fake_cloud.h"

#include "models/iso_time.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/leftover_work.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace {

// The tool itself; its objects are gone when it returns.
int run() {
    int port = 8700, every = 5, count = 20, collections = 0;
    bool pointStation = false;
    QString email = QStringLiteral("demo@example.com"), password = QStringLiteral("demo"),
            event = QStringLiteral("DEMO"), name = QStringLiteral("Demo event");
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &key = args[i], &value = args[i + 1];
        if (key == QLatin1String("--port")) port = value.toInt();
        else if (key == QLatin1String("--email")) email = value;
        else if (key == QLatin1String("--password")) password = value;
        else if (key == QLatin1String("--event")) event = value;
        else if (key == QLatin1String("--name")) name = value;
        else if (key == QLatin1String("--every")) every = std::max(1, value.toInt());
        else if (key == QLatin1String("--count")) count = std::max(1, value.toInt());
        else if (key == QLatin1String("--collections")) collections = std::max(0, value.toInt());
        else if (key == QLatin1String("--station")) pointStation = value == QLatin1String("yes");
        else {
            std::fprintf(stderr, "usage: velloway-fake-cloud [--port P] [--email E] [--password P] [--event CODE] "
                                 "[--name NAME] [--every SECONDS] [--count N] [--collections N] [--station yes]\n");
            return 2;
        }
    }
    fake_cloud::FakeCloud cloud(true, port);
    if (cloud.port() <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    cloud.addAccount(email, password);
    cloud.addEvent(event, name);
    const char *guests[] = {"Harper & Lee", "The Nguyen Family", "Table 12", "Marcus O.", "Dance Floor", "Photo Booth Crew"};
    for (int c = 0; c < collections; ++c) {
        const QString id = QStringLiteral("col-%1").arg(c + 1);
        cloud.addCollection(event, {{"id", id.toStdString()},
                                    {"eventcode", event.toStdString()},
                                    {"name", guests[c % 6]},
                                    {"email", QStringLiteral("guest%1@example.com").arg(c + 1).toStdString()},
                                    {"created_at", iso_time::formatUtcMicros(clock_now::nowUs() - qint64(c) * 600'000'000).toStdString()}});
        std::vector<nlohmann::ordered_json> members;
        for (int n = 1; n <= count; ++n)
            if ((n - 1) % collections == c)
                members.push_back({{"id", 1000 + n}});
        cloud.setCollectionPhotos(event, id, members);
    }
    if (pointStation) {
        QDir().mkpath(QFileInfo(Database::defaultPath()).absolutePath());
        Database db(Database::defaultPath());
        // The cloud client's address setting ("config-store", "apiUrl").
        db.store(QStringLiteral("config-store")).put(QStringLiteral("apiUrl"), cloud.url().toStdString());
        std::printf("the station in %s now uses this cloud\n", qPrintable(Database::defaultPath()));
    }
    std::printf("fake cloud on %s: account %s / %s, event %s; a new photo every %d s\n", qPrintable(cloud.url()),
                qPrintable(email), qPrintable(password), qPrintable(event), every);
    std::fflush(stdout);

    int added = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (added >= count)
            return;
        ++added;
        const QString now = iso_time::formatUtcMicros(clock_now::nowUs());
        fake_cloud::Photo photo;
        photo.id = 1000 + added;
        photo.fileName = QStringLiteral("IMG_%1.jpg").arg(photo.id);
        photo.updatedAt = now;
        photo.metadata = {{"copies", {"1"}}, {"print-timestamp", {now.toStdString()}}};
        photo.bytes = fake_cloud::jpeg(1800, 1200, added);
        cloud.addPhoto(event, photo);
        std::printf("listed photo %lld (%s)\n", photo.id, qPrintable(photo.fileName));
        std::fflush(stdout);
    });
    timer.start(every * 1000);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int code = run();
    // What was left waiting as the tool's objects went ends now, before the process does.
    finishLeftoverWork();
    return code;
}
