#pragma once

// The slowest pace an inbound stream may keep: a document a phone sends, a photo the station
// downloads. Such a stream has no whole-stream time limit (a large photo on slow Wi-Fi takes
// as long as it takes); instead, once its grace is over, each window in turn must bring at
// least bytesPerSecond times the window's length. A sender that keeps the pace is never
// cut; one that trickles slower holds its place for at most the grace and one window.
//
//   pace::Meter meter(pace::Rule{}, nowMs);
//   meter.add(bytesJustRead, nowMs);
//   if (meter.fellShort(nowMs)) ... cut the stream ...
//   wake up at meter.nextCheckMs() at the latest, to look again
//
// Times are milliseconds on any clock that only moves forward; header only and free of
// locks, so any thread (a download's, the server's event loop) keeps its own meter.

#include <QtGlobal>

#include <algorithm>

namespace pace {

struct Rule {
    qint64 bytesPerSecond = 16 * 1024;
    qint64 graceMs = 10'000;
    qint64 windowMs = 10'000;

    // What one window must bring.
    qint64 bytesPerWindow() const { return bytesPerSecond * windowMs / 1000; }
    // A rule with no rate or no window cuts nothing.
    bool cuts() const { return bytesPerSecond > 0 && windowMs > 0; }
};

class Meter {
public:
    Meter(const Rule &rule, qint64 startMs) : _rule(rule), _windowStart(startMs + std::max<qint64>(rule.graceMs, 0)) {}

    // Bytes that arrived at nowMs; those of the grace count for nothing.
    void add(qint64 bytes, qint64 nowMs) {
        roll(nowMs);
        if (!_short && nowMs >= _windowStart)
            _windowBytes += bytes;
    }
    // True once a window that has ended brought less than the rule asks (and from then on).
    bool fellShort(qint64 nowMs) {
        roll(nowMs);
        return _short;
    }
    // When the current window ends: the latest a waiting reader should look again.
    qint64 nextCheckMs() const { return _windowStart + std::max<qint64>(_rule.windowMs, 0); }

private:
    // Passes the windows that ended with enough; stops at the first that did not.
    void roll(qint64 nowMs) {
        if (!_rule.cuts())
            return;
        while (!_short && nowMs >= _windowStart + _rule.windowMs) {
            if (_windowBytes < _rule.bytesPerWindow()) {
                _short = true;
                return;
            }
            _windowStart += _rule.windowMs;
            _windowBytes = 0;
        }
    }

    Rule _rule;
    qint64 _windowStart;
    qint64 _windowBytes = 0;
    bool _short = false;
};

} // namespace pace
