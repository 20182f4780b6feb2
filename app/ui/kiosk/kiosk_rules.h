#pragma once

// The guest kiosk's arithmetic and small state machines, free of Qt Quick so plain tests
// reach them: the gallery's pages, the slideshow's index, the exit keypad's entry, the
// copies counter, the drifting particles and the two-finger exit hold.

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace kiosk {

// ---- Gallery pages ----

namespace pager {
inline constexpr int pageSize = 20;
// At least one page, also for no photos.
int pageCount(int photos);
// [first, end) of the photos of `page`.
std::pair<int, int> pageRange(int page, int photos);
// The page kept when the list changes: the same while it exists, else the last one.
int clampPage(int page, int photos);
} // namespace pager

// ---- Slideshow ----

namespace slideshow {
// The interval in use, in seconds: 1 when the setting is below 1.
int effectiveInterval(int seconds);
// The index after one advance (0 for no photos).
int advance(int index, int photos);
// The index kept when the list changes: the same while in range, else 0.
int keepIndex(int index, int photos);
} // namespace slideshow

// ---- Exit keypad ----

// The digits typed on the keypad. It knows only the PIN's length; a full-length entry is
// handed to `check`, so the PIN itself never lives here.
class PinEntry {
public:
    enum class Result { typing, accepted, refused };

    PinEntry(int length, std::function<bool(const QString &)> check)
        : _length(length), _check(std::move(check)) {}

    int length() const { return _length; }
    int entered() const { return int(_digits.size()); }
    bool error() const { return _error; }

    // A digit key: clears the error, appends, and compares once the entry is full; a
    // refused entry starts again empty with the error shown.
    Result addDigit(QChar digit);
    // "DEL": the last digit goes (and the error with it); nothing when empty.
    void deleteDigit();

private:
    int _length;
    std::function<bool(const QString &)> _check;
    QString _digits;
    bool _error = false;
};

// A new exit PIN as typed: trimmed, then one or more digits 0 to 9; otherwise none.
std::optional<QString> normalisedPin(const QString &typed);

// ---- Copies ----

class CopiesCounter {
public:
    static constexpr int minimum = 1;
    static constexpr int maximum = 10;
    int count() const { return _count; }
    bool canDecrease() const { return _count > minimum; }
    bool canIncrease() const { return _count < maximum; }
    void increase() { if (canIncrease()) ++_count; }
    void decrease() { if (canDecrease()) --_count; }

private:
    int _count = minimum;
};

// ---- Particles ----

struct Particle {
    double x = 0, y = 0;   // logical pixels
    double radius = 0;     // 2 to 12
    double opacity = 0;    // 0.05 to 0.25
    double vx = 0, vy = 0; // logical pixels per second, speed 0.1 to 0.4
};

class BokehField {
public:
    static constexpr int count = 20;

    // Unseeded unless a seed is given (tests).
    explicit BokehField(std::optional<unsigned> seed = std::nullopt);

    // Places the particles anew over a field of this size (at random places).
    void scatter(double width, double height);
    // Moves every particle by its velocity for `seconds`, wrapping at the edges.
    void advance(double seconds);
    // Follows a new field size; particles outside wrap in.
    void resize(double width, double height);

    const std::vector<Particle> &particles() const { return _particles; }
    double width() const { return _width; }
    double height() const { return _height; }

private:
    double _random();
    void _wrap(Particle &particle) const;

    std::mt19937 _engine;
    std::uniform_real_distribution<double> _unit{0.0, 1.0};
    std::vector<Particle> _particles;
    double _width = 0, _height = 0;
};

// ---- Exit hold ----

// The pointers on the screen in the order they went down, and the two-finger hold they
// start: a hold starts only when the second pointer makes exactly two and no hold has
// progressed; fewer than two pointers end it. Progress is elapsed time over the duration,
// given by the caller's clock.
class HoldTracker {
public:
    explicit HoldTracker(qint64 durationMs) : _durationMs(durationMs) {}

    // True when this pointer started a hold.
    bool pointerDown(int id, QPointF position, qint64 nowMs);
    void pointerMove(int id, QPointF position);
    // True when this ended a running hold.
    bool pointerEnd(int id);
    // After completion or when the screen closes.
    void reset();

    bool running() const { return _startMs.has_value(); }
    double progress(qint64 nowMs) const;
    // The mean of the first two pointers; none with fewer than two.
    std::optional<QPointF> centroid() const;
    // The centre the ring is drawn at (follows the fingers while running).
    std::optional<QPointF> centre() const { return _centre; }
    int tracked() const { return int(_pointers.size()); }
    qint64 durationMs() const { return _durationMs; }

private:
    qint64 _durationMs;
    std::vector<std::pair<int, QPointF>> _pointers;
    std::optional<qint64> _startMs;
    std::optional<QPointF> _centre;
};

} // namespace kiosk
