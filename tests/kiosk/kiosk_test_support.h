#pragma once
// What the kiosk tests share: a window manager that records the switches (and can hold
// one until released), short kiosk timings, and a station with that manager.

#include "screens/station.h"
#include "ui/kiosk/kiosk_screen_backend.h"
#include "ui/window_manager.h"

#include <QCoro/QCoroSignal>

#include <chrono>
#include <memory>
#include <optional>

namespace kiosk_test {

class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    QStringList calls;
    bool hold = false;

    QCoro::Task<void> showFullScreen(QWindow *) override {
        calls << QStringLiteral("fullScreen");
        if (hold)
            co_await qCoro(this, &FakeWindowManager::released);
    }
    QCoro::Task<void> showNormal(QWindow *) override {
        calls << QStringLiteral("normal");
        if (hold)
            co_await qCoro(this, &FakeWindowManager::released);
    }
    void release() { emit released(); }

signals:
    void released();
};

// Kiosk timings short enough for tests: a "second" of the settings is 20 ms.
inline KioskTiming shortTiming() {
    KioskTiming timing;
    timing.reload = std::chrono::milliseconds(40);
    timing.hold = std::chrono::milliseconds(150);
    timing.holdFrame = std::chrono::milliseconds(10);
    timing.secondMs = 20;
    return timing;
}

struct KioskStation {
    std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
    KioskTiming saved = KioskTiming::current();
    // How long a stop of the station waits for the prints on the road (none: the station's own).
    std::optional<std::chrono::milliseconds> stopDrainLimit;
    screens_test::Station station{[this](AppScopeOptions &options) {
        options.windowManager = windows;
        options.stopDrainLimit = stopDrainLimit;
    }};

    explicit KioskStation(std::optional<std::chrono::milliseconds> drainLimit = std::nullopt)
        : stopDrainLimit(drainLimit) {
        KioskTiming::current() = shortTiming();
    }
    ~KioskStation() { KioskTiming::current() = saved; }
};

} // namespace kiosk_test
