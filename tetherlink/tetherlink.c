#include "tetherlink.h"

static int last_error = 0;

int usbmux_last_error_code(void) { return last_error; }
