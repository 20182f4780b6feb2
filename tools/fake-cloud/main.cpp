// velloway-fake-cloud [--port P] [--email E] [--password P] [--event CODE] [--name NAME]
//                     [--every SECONDS] [--count N]
//
// A stand-in for the maker's cloud API on 127.0.0.1, for trying the station's cloud sync by
// hand: one account, one event, and a new photo (a JPEG with one copy asked for and a
// print request stamped now) every few seconds until --count photos are listed. Runs until
// interrupted.
#include "fake_cloud.h"

#include "models/iso_time.h"
#include "platform/clock.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int port = 8700, every = 5, count = 20;
    QString email = QStringLiteral("demo@example.com"), password = QStringLiteral("demo"),
            event = QStringLiteral("DEMO"), name = QStringLiteral("Demo event");
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &key = args[i], &value = args[i + 1];
        if (key == QLatin1String("--port")) port = value.toInt();
        else if (key == QLatin1String("--email")) email = value;
        else if (key == QLatin1String("--password")) password = value;
        else if (key == QLatin1String("--event")) event = value;
        else if (key == QLatin1String("--name")) name = value;
        else if (key == QLatin1String("--every")) every = std::max(1, value.toInt());
        else if (key == QLatin1String("--count")) count = std::max(1, value.toInt());
        else {
            std::fprintf(stderr, "usage: velloway-fake-cloud [--port P] [--email E] [--password P] [--event CODE] "
                                 "[--name NAME] [--every SECONDS] [--count N]\n");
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
    return app.exec();
}
