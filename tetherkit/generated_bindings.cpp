/*
 * Forwards each TetherLink method to a library export found through the lookup given at
 * construction, resolving it on first call and caching the pointer in that export's slot.
 */
#include "tetherkit/generated_bindings.h"

#include "platform/log.h"
#include "tetherkit/tether_link.h"

TetherLink::TetherLink(Lookup lookup) : _lookup(std::move(lookup)) {}

template <typename Fn>
Fn *TetherLink::resolve(Slot<Fn> &slot) {
    // A null result stays uncached, so a missing export is looked up again on every later call.
    if (!slot.function)
        slot.function = reinterpret_cast<Fn *>(_lookup(slot.name));
    if (!slot.function) {
        const QString message = QStringLiteral("tetherlink has no export %1").arg(QLatin1String(slot.name));
        // Logged once per export, though every failing call still throws.
        if (!slot.reported) {
            slot.reported = true;
            devLog(QStringLiteral("[USB] ") + message);
        }
        throw TetherLinkError(message);
    }
    return slot.function;
}

int TetherLink::usbmux_list_devices(tetherkit::UsbMuxDevice **out, int *count) {
    return resolve(_listDevices)(out, count);
}

void TetherLink::usbmux_free_device_list(tetherkit::UsbMuxDevice *list) { resolve(_freeDeviceList)(list); }

void *TetherLink::usbmux_iproxy_start(const char *udid, uint16_t localPort, uint16_t devicePort) {
    return resolve(_iproxyStart)(udid, localPort, devicePort);
}

int TetherLink::usbmux_iproxy_stop(void *handle) { return resolve(_iproxyStop)(handle); }

int TetherLink::usbmux_get_device_name(const char *udid, char *buffer, int size) {
    return resolve(_getDeviceName)(udid, buffer, size);
}

void TetherLink::usbmux_last_error_message(char *buffer, int size) { resolve(_lastErrorMessage)(buffer, size); }
