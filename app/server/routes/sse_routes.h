#pragma once

// The event stream "/api/sse": each client gets "connected" and "initial_state" 100 ms
// after it connects, then one event whenever the printers, the selected printer, the
// capture devices, the enabled devices, the events, auto-print, the cloud login or the
// watched events change, and a "ping" every 30 s. At most 50 streams are open at once, and
// at most 12 of them from one peer; when all are open, the peer holding the most closes its
// oldest for a newcomer (peer_share.h).

#include "platform/http_router.h"
#include "platform/peer_share.h"
#include "platform/reactive.h"

#include <functional>

class DevicesController;
class EventsController;
class PrintController;
class QuillonApiController;

inline constexpr int kMaxSseConnections = 50;
inline constexpr int kMaxSseConnectionsPerPeer = peer_share::shareOf(kMaxSseConnections);

// Timings of the stream, shortened by tests.
struct SseTiming {
    int firstFramesDelayMs = 100;
    int pingIntervalMs = 30'000;
};
SseTiming &sseTiming();

http::Handler sseHandler(QuillonApiController *api, DevicesController *devices, EventsController *events,
                         std::function<int()> getConnectionCount, PrintController *print,
                         std::function<int(int)> setConnectionCount);

// Calls onChange after every later change of the signal (not now); the returned function
// disposes the effect.
std::function<void()> _createEffect(ReactiveBase &signal, QObject *context, std::function<void()> onChange);

// One frame of the stream: "event: <name>\ndata: <compact JSON>\n\n".
QByteArray sseFrame(const QString &event, const nlohmann::ordered_json &payload);
