#include "server/routes/devices_routes.h"

#include "server/routes/router.h"

using nlohmann::ordered_json;

// The devices controller is not part of the station yet: its routes answer 503 (the
// router never mounts these without one).
http::Router devicesRoutes(DevicesController &) {
    http::Router r;
    r.mount(QStringLiteral("/"), unavailableHandler(QStringLiteral("Devices are not available")));
    return r;
}

qsizetype deviceCount(const DevicesController &) { return 0; }
ordered_json deviceNames(const DevicesController &) { return ordered_json::array(); }
ordered_json enabledDeviceIds(const DevicesController &) { return ordered_json::array(); }
ReactiveBase *devicesSignal(DevicesController &) { return nullptr; }
ReactiveBase *enabledSignal(DevicesController &) { return nullptr; }
