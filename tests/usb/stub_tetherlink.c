/* A tetherlink stand-in for the bindings' tests: it exports every usbmux_ call the app
 * binds except usbmux_get_device_name, hands out records and results the test sets
 * through the stub_ calls, and counts what the bindings call. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* Raw bytes for at most 8 records of 56 bytes; stub_set_records copies count times 56 bytes, so
   count must not exceed 8. */
static unsigned char g_records[8 * 56];
static int g_count = 0;
static int g_list_result = 0;
static int g_free_calls = 0;
/* Starts non-null, so a test can tell a free of a null list from no free at all. */
static const void *g_last_freed = (const void *)1;
static int g_stop_result = 0;
static int g_stop_calls = 0;
static void *g_last_stopped = NULL;
/* Each successful start returns the next value as an opaque handle, so handles differ between
   starts; stub_reset does not rewind it. */
static uintptr_t g_next_handle = 0x1000;
static int g_start_null = 0;
static char g_start_udid[64];
static int g_start_local = -1, g_start_device = -1;

/* Restores every setting and counter. The udid becomes "(none)" and both ports -1, so an unstarted
   forward shows. */
EXPORT void stub_reset(void) {
    g_count = 0;
    g_list_result = 0;
    g_free_calls = 0;
    g_last_freed = (const void *)1;
    g_stop_result = 0;
    g_stop_calls = 0;
    g_last_stopped = NULL;
    g_start_null = 0;
    strcpy(g_start_udid, "(none)");
    g_start_local = g_start_device = -1;
}
EXPORT void stub_set_records(const void *records, int count) {
    g_count = count;
    if (count > 0) /* an empty list may come as a null pointer */
        memcpy(g_records, records, (size_t)count * 56);
}
EXPORT void stub_set_list_result(int result) { g_list_result = result; }
EXPORT int stub_free_calls(void) { return g_free_calls; }
EXPORT const void *stub_last_freed(void) { return g_last_freed; }
EXPORT void stub_set_stop_result(int result) { g_stop_result = result; }
EXPORT int stub_stop_calls(void) { return g_stop_calls; }
EXPORT void *stub_last_stopped(void) { return g_last_stopped; }
EXPORT void stub_set_start_null(int on) { g_start_null = on; }
EXPORT const char *stub_start_udid(void) { return g_start_udid; }
EXPORT int stub_start_local_port(void) { return g_start_local; }
EXPORT int stub_start_device_port(void) { return g_start_device; }

/* A negative list result is returned without touching out or count. Otherwise the caller gets a
   fresh malloc copy of the records, or null when there are none, to release with
   usbmux_free_device_list. */
EXPORT int usbmux_list_devices(void **out, int *count) {
    if (g_list_result < 0)
        return g_list_result;
    void *copy = NULL;
    if (g_count > 0) {
        copy = malloc((size_t)g_count * 56);
        memcpy(copy, g_records, (size_t)g_count * 56);
    }
    *out = copy;
    *count = g_count;
    return 0;
}

/* Counts every call, null included, and keeps the pointer, so a test can check that the bindings
   free each list exactly once. */
EXPORT void usbmux_free_device_list(void *list) {
    ++g_free_calls;
    g_last_freed = list;
    free(list);
}

EXPORT void *usbmux_iproxy_start(const char *udid, uint16_t local_port, uint16_t device_port) {
    /* A null udid is recorded as "(null)". strncpy stops one byte short of the buffer, whose last
       byte is never written and so stays zero. */
    strncpy(g_start_udid, udid ? udid : "(null)", sizeof g_start_udid - 1);
    g_start_local = local_port;
    g_start_device = device_port;
    /* With g_start_null set, a start returns null as a failed start would. */
    return g_start_null ? NULL : (void *)(g_next_handle++);
}

EXPORT int usbmux_iproxy_stop(void *handle) {
    ++g_stop_calls;
    g_last_stopped = handle;
    return g_stop_result;
}

/* Always the same text, cut to size - 1 bytes and terminated; a null buffer or a size of zero or
   less writes nothing. */
EXPORT void usbmux_last_error_message(char *buffer, int size) {
    const char *text = "stub failure\n";
    if (!buffer || size <= 0)
        return;
    strncpy(buffer, text, (size_t)size - 1);
    buffer[size - 1] = '\0';
}
