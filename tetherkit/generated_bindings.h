#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tetherkit {

// One record of the library's device list, laid out as the library's C structure: read at
// these offsets, 56 bytes apart.
struct UsbMuxDevice {
    uint32_t handle;
    int32_t productId;
    int32_t connType;
    char udid[41];
};
static_assert(offsetof(UsbMuxDevice, handle) == 0);
static_assert(offsetof(UsbMuxDevice, productId) == 4);
static_assert(offsetof(UsbMuxDevice, connType) == 8);
static_assert(offsetof(UsbMuxDevice, udid) == 12);
static_assert(sizeof(UsbMuxDevice) == 56);

} // namespace tetherkit

// The library's C exports the app uses. Each is looked up by name the first time it is
// called and kept afterwards; a missing export fails only the calls that need it, with a
// TetherLinkError. usbmux_last_error_code is not used.
class TetherLink {
public:
    using Lookup = std::function<void *(const char *name)>;
    explicit TetherLink(Lookup lookup);

    int usbmux_list_devices(tetherkit::UsbMuxDevice **out, int *count);
    void usbmux_free_device_list(tetherkit::UsbMuxDevice *list);
    void *usbmux_iproxy_start(const char *udid, uint16_t localPort, uint16_t devicePort);
    int usbmux_iproxy_stop(void *handle);
    int usbmux_get_device_name(const char *udid, char *buffer, int size);
    void usbmux_last_error_message(char *buffer, int size);

private:
    template <typename Fn>
    struct Slot {
        const char *name;
        Fn *function = nullptr;
        bool reported = false;
    };
    template <typename Fn>
    Fn *resolve(Slot<Fn> &slot);

    Lookup _lookup;
    Slot<int(tetherkit::UsbMuxDevice **, int *)> _listDevices{"usbmux_list_devices"};
    Slot<void(tetherkit::UsbMuxDevice *)> _freeDeviceList{"usbmux_free_device_list"};
    Slot<void *(const char *, uint16_t, uint16_t)> _iproxyStart{"usbmux_iproxy_start"};
    Slot<int(void *)> _iproxyStop{"usbmux_iproxy_stop"};
    Slot<int(const char *, char *, int)> _getDeviceName{"usbmux_get_device_name"};
    Slot<void(char *, int)> _lastErrorMessage{"usbmux_last_error_message"};
};
