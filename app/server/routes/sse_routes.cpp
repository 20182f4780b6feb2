#include "server/routes/sse_routes.h"

#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/peer_share.h"
#include "server/routes/devices_routes.h"
#include "server/routes/router.h"

#include <QPointer>
#include <QTimer>

using nlohmann::ordered_json;

SseTiming &sseTiming() {
    static SseTiming timing;
    return timing;
}

std::function<void()> _createEffect(ReactiveBase &signal, QObject *context, std::function<void()> onChange) {
    const QMetaObject::Connection connection =
        QObject::connect(&signal, &ReactiveBase::changed, context, std::move(onChange));
    return [connection] { QObject::disconnect(connection); };
}

QByteArray sseFrame(const QString &event, const ordered_json &payload) {
    return "event: " + event.toUtf8() + "\ndata: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

namespace {

class SseConnection;

struct Sources {
    QPointer<QuillonApiController> api;
    DevicesController *devices = nullptr; // outlives the server, like the others
    QPointer<EventsController> events;
    QPointer<PrintController> print;
    std::function<int()> getCount;
    std::function<int(int)> setCount;
    // The open streams' places: a peer holds at most its share of them, and when they are
    // all taken the peer holding the most closes its oldest for a newcomer.
    std::shared_ptr<peer_share::Places> places = std::make_shared<peer_share::Places>(kMaxSseConnections);
};

ordered_json timestampPayload() { return {{"timestamp", apiTimestamp(clock_now::now()).toStdString()}}; }

ordered_json printerNames(const PrintController *print) {
    ordered_json names = ordered_json::array();
    if (print)
        for (const Printer &printer : print->printers.value())
            names.push_back(printer.name.toStdString());
    return names;
}

ordered_json selectedName(const PrintController *print) {
    if (!print || !print->selectedPrinter.value())
        return nullptr;
    return print->selectedPrinter.value()->name.toStdString();
}

ordered_json eventCodes(const EventsController *events) {
    ordered_json codes = ordered_json::array();
    if (events && events->events.value())
        for (const Event &event : *events->events.value())
            codes.push_back(event.eventcode.toStdString());
    return codes;
}

// One open stream. It keeps itself alive from the take-over until its clean-up; before the
// take-over the answer that carries it owns it.
class SseConnection : public QObject {
public:
    SseConnection(Sources sources, peer_share::Places::Ticket place)
        : _sources(std::move(sources)), _place(std::move(place)) {
        _place.onGivenUp([this](const QString &newcomer) {
            devLog(QStringLiteral("SSE stream of %1 closed to make room for %2").arg(_place.peer(), newcomer));
            cleanup();
        });
    }

    ~SseConnection() override { cleanup(); }

    void start() {
        _firstFrames.setSingleShot(true);
        connect(&_firstFrames, &QTimer::timeout, this, [this] {
            if (_closed)
                return;
            sendEvent(QStringLiteral("connected"), timestampPayload());
            sendEvent(QStringLiteral("initial_state"), initialState());
        });
        _firstFrames.start(sseTiming().firstFramesDelayMs);
        createEffects();
        connect(&_ping, &QTimer::timeout, this, [this] { sendEvent(QStringLiteral("ping"), timestampPayload()); });
        _ping.start(sseTiming().pingIntervalMs);
    }

    void attach(std::shared_ptr<SseConnection> self, std::shared_ptr<http::RawConnection> raw) {
        if (_closed)
            return;
        _raw = std::move(raw);
        _self = std::move(self);
        connect(_raw.get(), &http::RawConnection::closed, this, [this] { cleanup(); });
        QByteArray head = QByteArrayLiteral("HTTP/1.1 200 OK\r\n"
                                            "Content-Type: text/event-stream\r\n"
                                            "Cache-Control: no-cache\r\n"
                                            "Connection: keep-alive\r\n"
                                            "X-Accel-Buffering: no\r\n\r\n");
        if (!write(head))
            return;
        // Frames queued before the connection was handed over follow the head in order.
        const QList<QByteArray> queued = std::exchange(_queue, {});
        for (const QByteArray &frame : queued)
            if (!write(frame))
                return;
    }

    void sendEvent(const QString &event, const ordered_json &payload) {
        if (_closed)
            return;
        QByteArray frame;
        try {
            frame = sseFrame(event, payload);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("Failed to send SSE event: ") + QString::fromUtf8(e.what()));
            return;
        }
        if (_raw)
            write(frame);
        else
            _queue.append(frame);
    }

    void cleanup() {
        if (_closed)
            return;
        _closed = true;
        devLog(QStringLiteral("SSE client disconnected"));
        _ping.stop();
        _firstFrames.stop();
        for (const std::function<void()> &dispose : std::exchange(_disposers, {})) {
            try {
                dispose();
            } catch (const std::exception &e) {
                devLog(QStringLiteral("Error disposing SSE effect: ") + QString::fromUtf8(e.what()));
            }
        }
        _queue.clear();
        _place.release();
        if (_sources.getCount && _sources.setCount) {
            const int count = std::max(0, _sources.getCount() - 1);
            _sources.setCount(count);
            devLog(QStringLiteral("Active connections: %1").arg(count));
        }
        // Let go of the connection and of ourselves; both are deleted later, so this may run
        // inside the connection's own signal.
        std::shared_ptr<http::RawConnection> raw = std::move(_raw);
        std::shared_ptr<SseConnection> self = std::move(_self);
        if (raw)
            raw->close();
    }

private:
    bool write(const QByteArray &bytes) {
        if (_raw->write(bytes))
            return true;
        devLog(QStringLiteral("SSE error writing to socket: the client is gone or stopped reading"));
        cleanup();
        return false;
    }

    ordered_json initialState() const {
        const PrintController *print = _sources.print;
        const DevicesController *devices = _sources.devices;
        const EventsController *events = _sources.events;
        const QuillonApiController *api = _sources.api;
        const qsizetype eventCount = events && events->events.value() ? qsizetype(events->events.value()->size()) : 0;
        return {{"printers",
                 {{"count", print ? print->printers.value().size() : 0}, {"selected", selectedName(print)}}},
                {"devices",
                 {{"count", devices ? deviceCount(*devices) : 0},
                  {"enabled", devices ? enabledDeviceIds(*devices) : ordered_json::array()}}},
                {"events", {{"count", eventCount}}},
                {"autoprint", print && print->autoprint.value()},
                {"isAuthenticated", api && api->isAuthenticated.value()}};
    }

    // One effect: sends event with payload() whenever the signal changes the payload.
    void effect(ReactiveBase *signal, const QString &event, std::function<ordered_json()> payload) {
        if (!signal)
            return;
        auto last = std::make_shared<ordered_json>(payload());
        _disposers.push_back(_createEffect(*signal, this, [this, event, payload = std::move(payload), last] {
            ordered_json now = payload();
            // The station sets some values again unchanged (a printer poll); a client
            // hears only of real changes.
            if (now == *last)
                return;
            *last = now;
            sendEvent(event, now);
        }));
    }

    void createEffects() {
        PrintController *print = _sources.print;
        DevicesController *devices = _sources.devices;
        EventsController *events = _sources.events;
        QuillonApiController *api = _sources.api;
        QPointer<PrintController> p(print);
        DevicesController *d = devices;
        QPointer<EventsController> e(events);
        QPointer<QuillonApiController> a(api);
        effect(print ? &print->printers : nullptr, QStringLiteral("printers_updated"), [p] {
            const ordered_json names = printerNames(p);
            return ordered_json{{"count", names.size()}, {"printers", names}};
        });
        effect(print ? &print->selectedPrinter : nullptr, QStringLiteral("printer_selected"),
               [p] { return ordered_json{{"printer", selectedName(p)}}; });
        effect(devices ? devicesSignal(*devices) : nullptr, QStringLiteral("devices_updated"), [d] {
            const ordered_json names = d ? deviceNames(*d) : ordered_json::array();
            return ordered_json{{"count", names.size()}, {"devices", names}};
        });
        effect(devices ? enabledSignal(*devices) : nullptr, QStringLiteral("devices_enabled_updated"),
               [d] { return ordered_json{{"enabled", d ? enabledDeviceIds(*d) : ordered_json::array()}}; });
        effect(events ? &events->events : nullptr, QStringLiteral("events_updated"), [e] {
            const ordered_json codes = eventCodes(e);
            return ordered_json{{"count", codes.size()}, {"events", codes}};
        });
        effect(print ? &print->autoprint : nullptr, QStringLiteral("autoprint_updated"),
               [p] { return ordered_json{{"autoprint", p && p->autoprint.value()}}; });
        effect(api ? &api->isAuthenticated : nullptr, QStringLiteral("auth_updated"),
               [a] { return ordered_json{{"isAuthenticated", a && a->isAuthenticated.value()}}; });
        effect(api ? &api->watchingEventcodes() : nullptr, QStringLiteral("watching_updated"), [a] {
            return ordered_json{{"watching", a ? api_json::textArray(a->watchingEventcodes().value()) : ordered_json::array()}};
        });
    }

    Sources _sources;
    peer_share::Places::Ticket _place;
    bool _closed = false;
    std::vector<std::function<void()>> _disposers;
    QList<QByteArray> _queue; // frames made before the connection was handed over
    QTimer _firstFrames;
    QTimer _ping;
    std::shared_ptr<http::RawConnection> _raw;
    std::shared_ptr<SseConnection> _self;
};

} // namespace

http::Handler sseHandler(QuillonApiController *api, DevicesController *devices, EventsController *events,
                         std::function<int()> getConnectionCount, PrintController *print,
                         std::function<int(int)> setConnectionCount) {
    Sources sources{api, devices, events, print, std::move(getConnectionCount), std::move(setConnectionCount)};
    return [sources](http::Request &request) -> QCoro::Task<http::Response> {
        // One client holds at most its share, so the others can still follow the station; a
        // few holding every stream between them close one for a newcomer.
        const QString peer = peer_share::keyOf(request.peerAddress());
        if (sources.places->peerFull(peer)) {
            devLog(QStringLiteral("SSE client refused: %1 already has %2 streams open").arg(peer).arg(kMaxSseConnectionsPerPeer));
            co_return http::Response(
                503,
                QByteArray::fromStdString(ordered_json{{"error", "Too many connections from this address. Please try again later."},
                                                       {"max_connections", kMaxSseConnectionsPerPeer}}
                                              .dump()),
                "application/json");
        }
        peer_share::Places::Taken taken = sources.places->take(peer);
        const int count = sources.getCount ? sources.getCount() : 0;
        if (!taken.ticket) {
            http::Response busy(503,
                                QByteArray::fromStdString(ordered_json{{"error", "Too many connections. Please try again later."},
                                                                       {"max_connections", kMaxSseConnections}}
                                                              .dump()),
                                "application/json");
            co_return busy;
        }
        if (sources.setCount)
            sources.setCount(count + 1);
        devLog(QStringLiteral("SSE client connected. Active connections: %1").arg(count + 1));
        std::shared_ptr<SseConnection> connection(new SseConnection(sources, std::move(*taken.ticket)),
                                                  [](SseConnection *c) { c->deleteLater(); });
        connection->start();
        co_return http::Response::takeOver([connection](std::shared_ptr<http::RawConnection> raw) {
            connection->attach(connection, std::move(raw));
        });
    };
}
