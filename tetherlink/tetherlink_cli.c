/* tetherlink-cli: try the USB bridge by hand with a phone attached.
 *
 *   tetherlink-cli list                           attached devices
 *   tetherlink-cli name [UDID]                    a device's name (first device without UDID)
 *   tetherlink-cli forward LOCAL DEVICE [UDID]    forward 127.0.0.1:LOCAL to DEVICE port until
 *                                                 Ctrl+C or SIGTERM
 */
#define _GNU_SOURCE
#include "tetherlink.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void) {
    fprintf(stderr,
            "usage: tetherlink-cli list\n"
            "       tetherlink-cli name [UDID]\n"
            "       tetherlink-cli forward LOCAL DEVICE [UDID]\n");
    return 2;
}

static int fail(const char *what, int rc) {
    char message[512];
    usbmux_last_error_message(message, sizeof message);
    fprintf(stderr, "%s failed (rc=%d, error %d): %s\n", what, rc, usbmux_last_error_code(), message);
    return 1;
}

static int parse_port(const char *text, uint16_t *port) {
    char *end = NULL;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || end == text || value < 0 || value > 65535)
        return -1;
    *port = (uint16_t)value;
    return 0;
}

static int list(void) {
    UsbMuxDevice *devices = NULL;
    int count = 0;
    const int rc = usbmux_list_devices(&devices, &count);
    if (rc != 0)
        return fail("usbmux_list_devices", rc);
    if (count == 0)
        printf("No devices attached.\n");
    for (int i = 0; i < count; ++i)
        printf("%s  handle=%u product_id=0x%04x conn_type=%d (%s)\n", devices[i].udid, devices[i].handle,
               devices[i].product_id, devices[i].conn_type,
               devices[i].conn_type == 1 ? "USB" : devices[i].conn_type == 2 ? "network" : "other");
    usbmux_free_device_list(devices);
    return 0;
}

static int name(const char *udid) {
    char buffer[256];
    const int rc = usbmux_get_device_name(udid, buffer, sizeof buffer);
    if (rc != 0)
        return fail("usbmux_get_device_name", rc);
    printf("%s\n", buffer);
    return 0;
}

static int forward(const char *local_text, const char *device_text, const char *udid) {
    uint16_t local_port = 0, device_port = 0;
    if (parse_port(local_text, &local_port) != 0 || parse_port(device_text, &device_port) != 0) {
        fprintf(stderr, "ports must be numbers from 0 to 65535\n");
        return 2;
    }

    /* Wait for the stop signals synchronously; block them before the child exists. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, NULL);

    void *handle = usbmux_iproxy_start(udid, local_port, device_port);
    if (!handle)
        return fail("usbmux_iproxy_start", 0);
    printf("Forwarding 127.0.0.1:%u to port %u of %s; Ctrl+C stops.\n", local_port, device_port,
           udid && *udid ? udid : "the first device");
    fflush(stdout);

    int signal_number = 0;
    sigwait(&stop, &signal_number);
    const int rc = usbmux_iproxy_stop(handle);
    if (rc != 0)
        return fail("usbmux_iproxy_stop", rc);
    printf("Stopped.\n");
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    if (strcmp(argv[1], "list") == 0 && argc == 2)
        return list();
    if (strcmp(argv[1], "name") == 0 && argc <= 3)
        return name(argc == 3 ? argv[2] : NULL);
    if (strcmp(argv[1], "forward") == 0 && (argc == 4 || argc == 5))
        return forward(argv[2], argv[3], argc == 5 ? argv[4] : NULL);
    return usage();
}
