#pragma once

// The capture devices under "/api/devices": the list, enabling and disabling, devices
// added and removed by hand, a discovery pass and the network adapters.

#include "platform/http_router.h"
#include "platform/reactive.h"

class DevicesController;

http::Router devicesRoutes(DevicesController &devices);

// What the event stream reports of the devices.
qsizetype deviceCount(const DevicesController &devices);
nlohmann::ordered_json deviceNames(const DevicesController &devices);
nlohmann::ordered_json enabledDeviceIds(const DevicesController &devices);
ReactiveBase *devicesSignal(DevicesController &devices);
ReactiveBase *enabledSignal(DevicesController &devices);
