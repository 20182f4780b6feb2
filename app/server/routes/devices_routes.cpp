#include "server/routes/devices_routes.h"

#include "controllers/devices_controller.h"
#include "platform/network_monitor.h"
#include "server/routes/router.h"

using nlohmann::ordered_json;

namespace {

ordered_json deviceJson(const Device &device, const QStringList &enabled) {
    return {{"id", device.id.toStdString()},
            {"name", device.name.toStdString()},
            {"host", device.host.toStdString()},
            {"port", device.port},
            {"connection", deviceConnectionName(device.connection).toStdString()},
            {"isManual", device.id.startsWith(QLatin1String("manual-"))},
            {"isLinkLocal", isLinkLocalIpv4(device.host)},
            {"enabled", enabled.contains(device.id)},
            {"autoRemove", device.autoRemove}};
}

// The checks of a device entered by hand, in order; the error text, or nothing.
const char *manualDeviceError(const QString &host, qint64 port) {
    if (host.isEmpty())
        return "host is required";
    switch (ipv4AddressProblem(host)) {
    case Ipv4Problem::none: break;
    case Ipv4Problem::format:
    case Ipv4Problem::notANumber: return "Invalid IP address format";
    case Ipv4Problem::outOfRange: return "Invalid IP address: octets must be 0-255";
    case Ipv4Problem::leadingZero: return "Invalid IP address: octets must not have leading zeros";
    case Ipv4Problem::unspecified: return "Invalid IP address: 0.0.0.0 is not a device address";
    }
    if (port < 1 || port > 65535)
        return "Invalid port: must be 1-65535";
    return nullptr;
}

} // namespace

http::Router devicesRoutes(DevicesController &devicesRef) {
    DevicesController *devices = &devicesRef;
    http::Router r;

    r.get(QStringLiteral("/"), [devices](http::Request &) -> QCoro::Task<http::Response> {
        const QStringList enabled = devices->enabled();
        ordered_json list = ordered_json::array();
        for (const Device &device : devices->devices.value())
            list.push_back(deviceJson(device, enabled));
        co_return jsonResponse({{"devices", list}, {"isDiscovering", devices->isDiscovering.value()}});
    });

    r.get(QStringLiteral("/enabled"), [devices](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"enabled", api_json::textArray(devices->enabled())}});
    });

    r.put(QStringLiteral("/<id>/enabled"), [devices](http::Request &request) -> QCoro::Task<http::Response> {
        const QString id = request.param(QStringLiteral("id"));
        const ordered_json body = co_await parseJsonBody(request);
        const std::optional<bool> enabled = api_json::optionalBool(body, "enabled");
        if (!enabled)
            co_return badRequest("enabled is required");
        const bool value = *enabled;
        const std::optional<Device> device = devices->deviceById(id);
        if (!device)
            co_return jsonResponse({{"error", "Device not found"}}, 404);
        devices->setEnabled(*device, value, true);
        co_return jsonResponse({{"success", true}});
    });

    r.post(QStringLiteral("/"), [devices](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        const std::optional<QString> name = api_json::optionalText(body, "name");
        const QString host = api_json::optionalText(body, "host").value_or(QString());
        const qint64 port = api_json::optionalInteger(body, "port").value_or(6000); // the capture app's
        if (const char *error = manualDeviceError(host, port))
            co_return badRequest(error);
        const Device device = manualDevice(host, int(port), name.value_or(QStringLiteral("Manual Device (") + host + u')'),
                                           false);
        // As the devices page adds it: a host already listed moves to this port, under the
        // name given here, else the one it had.
        const DevicesController::ManualAddResult added = devices->addManual(device, name.has_value());
        if (added.outcome == DevicesController::ManualAdd::tooMany)
            co_return badRequest(DevicesController::tooManyDevicesText.toStdString());
        co_return jsonResponse({{"success", true}, {"device", deviceJson(added.device, devices->enabled())}});
    });

    r.del(QStringLiteral("/<id>"), [devices](http::Request &request) -> QCoro::Task<http::Response> {
        const QString id = request.param(QStringLiteral("id"));
        if (!id.startsWith(QLatin1String("manual-")))
            co_return badRequest("Can only remove manually added devices");
        const std::optional<Device> device = devices->deviceById(id);
        if (!device)
            co_return jsonResponse({{"error", "Device not found"}}, 404);
        devices->remove(*device);
        co_return jsonResponse({{"success", true}});
    });

    r.post(QStringLiteral("/discover"), [devices](http::Request &) -> QCoro::Task<http::Response> {
        devices->discover(); // runs on by itself; a pass already running makes this return
        co_return jsonResponse({{"success", true}, {"message", "Discovery started"}});
    });

    r.get(QStringLiteral("/network-interfaces"), [devices](http::Request &) -> QCoro::Task<http::Response> {
        ordered_json list = ordered_json::array();
        for (const DeviceNetworkInterface &adapter : devices->networkInterfaces.value())
            list.push_back({{"name", adapter.name.toStdString()},
                            {"addresses", api_json::textArray(adapter.addresses)},
                            {"isLinkLocal", adapter.isLinkLocal},
                            {"type", adapter.type.toStdString()}});
        co_return jsonResponse({{"interfaces", list}});
    });
    return r;
}

qsizetype deviceCount(const DevicesController &devices) { return qsizetype(devices.devices.value().size()); }

ordered_json deviceNames(const DevicesController &devices) {
    ordered_json names = ordered_json::array();
    for (const Device &device : devices.devices.value())
        names.push_back(device.name.toStdString());
    return names;
}

ordered_json enabledDeviceIds(const DevicesController &devices) { return api_json::textArray(devices.enabled()); }
ReactiveBase *devicesSignal(DevicesController &devices) { return &devices.devices; }
ReactiveBase *enabledSignal(DevicesController &devices) { return &devices.enabledIds; }
