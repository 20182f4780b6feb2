#ifndef TETHERLINK_H
#define TETHERLINK_H

/*
 * tetherlink: iOS devices attached over USB, for the app.
 *
 * Lists the devices usbmuxd knows, reads a device's name over lockdown and runs a local
 * TCP forward to a device port through the external `iproxy` program.
 *
 * Every call that fails sets one process-wide last-error slot (an errno value, or a
 * negative libimobiledevice/libusbmuxd code); read it right after the failing call.
 * No two calls may run at the same time.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TETHERLINK_API __attribute__((visibility("default")))

/* One attached device. The layout is a contract with the app's bindings, which read the
 * records at fixed offsets: keep it exactly as it is. */
typedef struct UsbMuxDevice {
    uint32_t handle;     /* libusbmuxd's device handle */
    uint32_t product_id; /* USB product id */
    int32_t conn_type;   /* 1 = USB, 2 = network */
    char udid[41];       /* at most 40 characters, NUL-terminated, NUL-padded */
} UsbMuxDevice;

#ifdef __cplusplus
static_assert(offsetof(UsbMuxDevice, handle) == 0, "UsbMuxDevice layout");
static_assert(offsetof(UsbMuxDevice, product_id) == 4, "UsbMuxDevice layout");
static_assert(offsetof(UsbMuxDevice, conn_type) == 8, "UsbMuxDevice layout");
static_assert(offsetof(UsbMuxDevice, udid) == 12, "UsbMuxDevice layout");
static_assert(sizeof(UsbMuxDevice) == 56, "UsbMuxDevice layout");
#else
_Static_assert(offsetof(UsbMuxDevice, handle) == 0, "UsbMuxDevice layout");
_Static_assert(offsetof(UsbMuxDevice, product_id) == 4, "UsbMuxDevice layout");
_Static_assert(offsetof(UsbMuxDevice, conn_type) == 8, "UsbMuxDevice layout");
_Static_assert(offsetof(UsbMuxDevice, udid) == 12, "UsbMuxDevice layout");
_Static_assert(sizeof(UsbMuxDevice) == 56, "UsbMuxDevice layout");
#endif

/* 0 with *out = array (NULL when no device) and *count; -1 when out or count is NULL;
 * -2 when the array cannot be allocated; libusbmuxd's negative result when it cannot list
 * (out and count untouched). Free the array with usbmux_free_device_list only. */
TETHERLINK_API int usbmux_list_devices(UsbMuxDevice **out, int *count);

/* Frees an array from usbmux_list_devices; NULL does nothing. */
TETHERLINK_API void usbmux_free_device_list(UsbMuxDevice *list);

/* Writes the device's name (cut to size - 1 bytes, NUL-terminated). udid NULL or empty:
 * the first device. 0 on success; -1 bad buffer; -2 device not opened; -3 lockdown
 * handshake failed; -4 name not read. Blocks until the device has answered. */
TETHERLINK_API int usbmux_get_device_name(const char *udid, char *buffer, int size);

/* Starts `iproxy LOCAL DEVICE [-u UDID]` as a child that ends with this process at the
 * latest. The program: $USBMUX_IPROXY_PATH when set and not empty, else `iproxy` beside
 * this library, else `iproxy` on the PATH. NULL on failure. Give the handle to
 * usbmux_iproxy_stop exactly once. The child is started by a thread of the library that
 * lives as long as the process, so the calling thread may end while the forward runs. */
TETHERLINK_API void *usbmux_iproxy_start(const char *udid, uint16_t local_port, uint16_t device_port);

/* Ends the forward's child (waiting up to 3000 ms) and frees the handle: 0; NULL: -1.
 * A child that has not ended by then is reaped by the library once it has. */
TETHERLINK_API int usbmux_iproxy_stop(void *handle);

TETHERLINK_API int usbmux_last_error_code(void);

/* The system's text for the last error, or "Unknown error" when it has none; cut to
 * size - 1 bytes and NUL-terminated. NULL buffer or size <= 0: nothing. */
TETHERLINK_API void usbmux_last_error_message(char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
