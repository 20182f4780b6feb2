#include "ui/kiosk/kiosk_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiosk {

// ---- Gallery pages ----

int pager::pageCount(int photos) { return std::max(1, (std::max(0, photos) + pageSize - 1) / pageSize); }

std::pair<int, int> pager::pageRange(int page, int photos) {
    photos = std::max(0, photos);
    const int first = std::clamp(page * pageSize, 0, photos);
    return {first, std::min(first + pageSize, photos)};
}

int pager::clampPage(int page, int photos) {
    const int pages = pageCount(photos);
    return page < pages ? std::max(0, page) : std::max(0, pages - 1);
}

// ---- Slideshow ----

int slideshow::effectiveInterval(int seconds) { return std::max(1, seconds); }

int slideshow::advance(int index, int photos) { return photos > 0 ? (index + 1) % photos : 0; }

int slideshow::keepIndex(int index, int photos) { return index >= 0 && index < photos ? index : 0; }

// ---- Exit keypad ----

PinEntry::Result PinEntry::addDigit(QChar digit) {
    _error = false;
    if (!digit.isDigit() || _length <= 0)
        return Result::typing;
    _digits.append(digit);
    if (_digits.size() < _length)
        return Result::typing;
    const bool right = _check && _check(_digits);
    _digits.fill(QLatin1Char('0'));
    _digits.clear();
    if (right)
        return Result::accepted;
    _error = true;
    return Result::refused;
}

void PinEntry::deleteDigit() {
    if (_digits.isEmpty())
        return;
    _digits.chop(1);
    _error = false;
}

std::optional<QString> normalisedPin(const QString &typed) {
    const QString pin = typed.trimmed();
    if (pin.isEmpty())
        return std::nullopt;
    for (QChar c : pin)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return pin;
}

// ---- Particles ----

BokehField::BokehField(std::optional<unsigned> seed) : _engine(seed ? *seed : std::random_device{}()) {}

double BokehField::_random() { return _unit(_engine); }

void BokehField::scatter(double width, double height) {
    _width = std::max(0.0, width);
    _height = std::max(0.0, height);
    _particles.clear();
    for (int i = 0; i < count; ++i) {
        // Four draws in this order: size, brightness, speed, direction.
        Particle p;
        p.radius = 2 + 10 * _random();
        p.opacity = 0.05 + 0.2 * _random();
        const double speed = 0.1 + 0.3 * _random();
        const double angle = 2 * std::numbers::pi * _random();
        p.vx = std::cos(angle) * speed;
        p.vy = std::sin(angle) * speed;
        p.x = _random() * _width;
        p.y = _random() * _height;
        _particles.push_back(p);
    }
}

void BokehField::_wrap(Particle &p) const {
    if (_width > 0) {
        p.x = std::fmod(p.x, _width);
        if (p.x < 0)
            p.x += _width;
    }
    if (_height > 0) {
        p.y = std::fmod(p.y, _height);
        if (p.y < 0)
            p.y += _height;
    }
}

void BokehField::advance(double seconds) {
    if (seconds <= 0)
        return;
    for (Particle &p : _particles) {
        p.x += p.vx * seconds;
        p.y += p.vy * seconds;
        _wrap(p);
    }
}

void BokehField::resize(double width, double height) {
    _width = std::max(0.0, width);
    _height = std::max(0.0, height);
    for (Particle &p : _particles)
        _wrap(p);
}

// ---- Exit hold ----

bool HoldTracker::pointerDown(int id, QPointF position, qint64 nowMs) {
    auto known = std::find_if(_pointers.begin(), _pointers.end(), [id](const auto &p) { return p.first == id; });
    if (known != _pointers.end())
        known->second = position;
    else
        _pointers.emplace_back(id, position);
    if (_pointers.size() != 2 || running())
        return false;
    _startMs = nowMs;
    _centre = centroid();
    return true;
}

void HoldTracker::pointerMove(int id, QPointF position) {
    auto known = std::find_if(_pointers.begin(), _pointers.end(), [id](const auto &p) { return p.first == id; });
    if (known == _pointers.end())
        return;
    known->second = position;
    if (running())
        _centre = centroid();
}

bool HoldTracker::pointerEnd(int id) {
    std::erase_if(_pointers, [id](const auto &p) { return p.first == id; });
    if (_pointers.size() >= 2)
        return false;
    const bool ended = running();
    _startMs.reset();
    _centre.reset();
    return ended;
}

void HoldTracker::reset() {
    _pointers.clear();
    _startMs.reset();
    _centre.reset();
}

double HoldTracker::progress(qint64 nowMs) const {
    if (!_startMs)
        return 0.0;
    if (_durationMs <= 0)
        return 1.0;
    return std::clamp(double(nowMs - *_startMs) / double(_durationMs), 0.0, 1.0);
}

std::optional<QPointF> HoldTracker::centroid() const {
    if (_pointers.size() < 2)
        return std::nullopt;
    return (_pointers[0].second + _pointers[1].second) / 2.0;
}

} // namespace kiosk
