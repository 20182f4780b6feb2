#ifndef TETHERLINK_H
#define TETHERLINK_H

#ifdef __cplusplus
extern "C" {
#endif

#define TETHERLINK_API __attribute__((visibility("default")))

TETHERLINK_API int usbmux_last_error_code(void);

#ifdef __cplusplus
}
#endif

#endif
