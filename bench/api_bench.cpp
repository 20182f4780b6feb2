// The REST API and its event stream under load, on loopback: GET /api/events and
// GET /api/printers requests per second (one keep-alive connection, requests one after
// another) on a station with 100,000 photos in 200 events; the time from a change to its
// event arriving at 50 stream clients (median and p99 of 200 changes); and a second
// peer's answer time while one peer holds every connection its share allows.
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "print_road/road_channel.h"
#include "printers/printers.h"
#include "server/web_server_controller.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>

using nlohmann::ordered_json;

namespace {

template <typename T>
T run(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitFor(const std::function<bool()> &done, int ms = 30'000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Requests per second of one path over one keep-alive connection.
double requestsPerSecond(quint16 port, const QByteArray &path, int count) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 0;
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QByteArray in;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        socket.write(request);
        for (;;) {
            const qsizetype head = in.indexOf("\r\n\r\n");
            if (head >= 0) {
                // Only the head is searched: lower-casing a 20 KB answer on every read would
                // make the client, not the station, the measured cost.
                const QByteArray fields = in.first(head + 2).toLower();
                const qsizetype at = fields.indexOf("content-length:");
                const qsizetype eol = fields.indexOf("\r\n", at);
                const qsizetype length = fields.mid(at + 15, eol - at - 15).trimmed().toLongLong();
                if (in.size() >= head + 4 + length) {
                    in.remove(0, head + 4 + length);
                    break;
                }
            }
            if (!socket.waitForReadyRead(10'000))
                return 0;
            in += socket.readAll();
        }
    }
    return count / (double(t.nsecsElapsed()) / 1e9);
}

// Milliseconds of each of `count` requests from a peer, each on a connection of its own
// (connect, ask, read to the end), as a phone or browser that has just arrived would.
std::vector<double> freshRequests(const char *from, quint16 port, int count) {
    std::vector<double> ms;
    const QByteArray request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        QTcpSocket socket;
        socket.bind(QHostAddress(QString::fromLatin1(from)));
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            break;
        socket.write(request);
        QByteArray in;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000))
            in += socket.readAll();
        in += socket.readAll();
        if (!in.startsWith("HTTP/1.1 200"))
            break;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
    QGuiApplication app(argc, argv);
    Database db(home.path() + QStringLiteral("/bench.db"));

    // 200 events of 500 photos each.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    db.transaction([&] {
        const Store events = db.store(EventsController::storeName);
        const Store photos = db.store(PhotoController::photoStore);
        for (int e = 0; e < 200; ++e) {
            const std::string code = QStringLiteral("EVENT%1").arg(e, 3, 10, QLatin1Char('0')).toStdString();
            events.put(code, ordered_json{{"eventcode", code}, {"name", "Event " + std::to_string(e)}, {"photos", 500},
                                          {"lastPhoto", now - e * 1000}});
            for (int p = 0; p < 500; ++p) {
                const std::string id = code + "-" + std::to_string(p);
                photos.put(id, ordered_json{{"file_id", id}, {"eventcode", code}, {"timestamp", now - p}, {"name", id + ".jpg"}});
            }
        }
    });

    road_test::RecordingChannel channel;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("Printer %1").arg(i);
        channel.printers << name;
        channel.sizes[name] = {{QStringLiteral("4x6"), 1, 101.6, 152.4}};
    }
    run(Printers::initialize(db, &channel.registry));
    db.store(PrintController::settingsStoreName).put("confirmationPrintMode", "off");
    PrintControllerTiming timing;
    timing.pollInterval = std::chrono::hours(1);
    auto print = run(PrintController::create(nullptr, QStringLiteral("bench"), ordered_json(), db, timing));
    auto api = run(QuillonApiController::create(db, QStringLiteral("bench")));
    auto events = run(EventsController::create(*api, db));
    PhotoControllerTiming photoTiming;
    photoTiming.cloudPollInterval = std::chrono::hours(1);
    photoTiming.autoDeleteFirstRun = std::chrono::hours(1);
    auto photos = run(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), photoTiming));

    MethodChannelRegistry hostChannels;
    WebServerController::Options options;
    options.ports = {freePort()};
    options.channels = &hostChannels;
    auto web = run(WebServerController::create(api.get(), db, nullptr, events.get(), photos.get(), print.get(), options));
    run(web->start());
    const quint16 port = quint16(web->port.value());
    std::printf("station: %d events listed of %d, %d photos stored, %zu printers\n",
                int(events->events.value() ? events->events.value()->size() : 0), events->count.value(),
                db.store(PhotoController::photoStore).count(), print->printers.value().size());

    // A client runs on a thread of its own (blocking socket); the station's loop runs here.
    auto offLoop = [&](auto client) {
        std::atomic<bool> done{false};
        decltype(client()) result{};
        std::thread thread([&] {
            result = client();
            done = true;
        });
        waitFor([&] { return done.load(); }, 600'000);
        thread.join();
        return result;
    };
    auto measure = [&](const QByteArray &path, int count) {
        return offLoop([&] { return requestsPerSecond(port, path, count); });
    };
    for (const char *path : {"/api/events", "/api/printers"}) {
        measure(path, 200); // warm-up
        std::printf("GET %-14s %8.0f requests/s (one keep-alive connection, 3000 requests)\n", path, measure(path, 3000));
    }

    // 50 stream clients, from ten addresses (one address holds at most 12 streams); each
    // change flips auto-print and waits for all of them.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> received(50);
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *s = socket.get();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &received, i] { received[i] += s->readAll(); });
        s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i % 10)));
        s->connectToHost(QHostAddress::LocalHost, port);
        s->write("GET /api/sse HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        clients.push_back(std::move(socket));
    }
    waitFor([&] {
        return std::all_of(received.begin(), received.end(), [](const QByteArray &r) { return r.contains("initial_state"); });
    });
    std::vector<double> micros;
    for (int round = 0; round < 200; ++round) {
        for (QByteArray &r : received)
            r.clear();
        QElapsedTimer t;
        t.start();
        print->autoprint.set(!print->autoprint.value());
        if (!waitFor([&] {
                return std::all_of(received.begin(), received.end(),
                                   [](const QByteArray &r) { return r.contains("autoprint_updated"); });
            }))
            break;
        micros.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty())
        std::printf("one event to 50 stream clients: median %.0f us, p99 %.0f us (%zu changes)\n",
                    micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)], micros.size());
    clients.clear();

    // One peer opens connections until the station refuses them, half of them silent and
    // half sending a request head a piece at a time; another peer meanwhile asks as usual.
    // Both phases end well inside the time a connection has for its first request head.
    auto answerTimes = [&](const char *from, int count) {
        return offLoop([&] { return freshRequests(from, port, count); });
    };
    auto report = [](const char *what, const std::vector<double> &ms, int asked) {
        if (ms.empty()) {
            std::printf("%s: no answer\n", what);
            return;
        }
        std::printf("%s: median %.2f ms, p99 %.2f ms (%zu of %d answered)\n", what, ms[ms.size() / 2],
                    ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size(), asked);
    };
    constexpr int kAsked = 300;
    answerTimes("127.0.0.3", 50); // warm-up
    report("second peer's answer time, alone", answerTimes("127.0.0.3", kAsked), kAsked);
    std::vector<std::unique_ptr<QTcpSocket>> hog;
    for (int i = 0; i < 200; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (i % 2)
            socket->write("GET /api/health HTTP/1.1\r\n");
        hog.push_back(std::move(socket));
    }
    waitFor([&] {
        return std::none_of(hog.begin(), hog.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectingState; });
    });
    QElapsedTimer settle; // the refused ones are closed at once
    settle.start();
    waitFor([&] { return settle.elapsed() > 200; });
    const auto held = std::count_if(hog.begin(), hog.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
    std::printf("one peer asking for 200 connections holds %lld\n", static_cast<long long>(held));
    report("second peer's answer time, beside it", answerTimes("127.0.0.3", kAsked), kAsked);
    hog.clear();

    run(web->stop());
    photos->dispose();
    events->dispose();
    api->dispose();
    print->dispose();
    Printers::reset();
    return 0;
}
