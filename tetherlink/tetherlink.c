#define _GNU_SOURCE
#include "tetherlink.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <usbmuxd.h>

/* One slot for the whole process, not per thread: callers read it right after the
 * failing call. */
static int g_last_err = 0;

enum { UDID_MAX = 40, STOP_WAIT_MS = 3000 };

typedef struct Forward {
    pid_t pid; /* also the child's process group */
} Forward;

int usbmux_list_devices(UsbMuxDevice **out, int *count) {
    if (!out || !count)
        return -1;

    usbmuxd_device_info_t *list = NULL;
    errno = 0;
    const int n = usbmuxd_get_device_list(&list);
    if (n < 0) {
        /* errno says why the daemon could not be reached; without one the result is all
         * there is (and has no system text). */
        g_last_err = errno != 0 ? errno : n;
        if (list)
            usbmuxd_device_list_free(&list);
        return n;
    }

    UsbMuxDevice *records = NULL;
    if (n > 0) {
        records = calloc((size_t)n, sizeof(UsbMuxDevice));
        if (!records) {
            usbmuxd_device_list_free(&list);
            return -2;
        }
        for (int i = 0; i < n; ++i) {
            records[i].handle = list[i].handle;
            records[i].product_id = list[i].product_id;
            records[i].conn_type = (int32_t)list[i].conn_type;
            strncpy(records[i].udid, list[i].udid, UDID_MAX);
            records[i].udid[UDID_MAX] = '\0';
        }
    }
    if (list)
        usbmuxd_device_list_free(&list);
    *out = records;
    *count = n;
    return 0;
}

void usbmux_free_device_list(UsbMuxDevice *list) { free(list); }

int usbmux_get_device_name(const char *udid, char *buffer, int size) {
    if (!buffer || size <= 0) {
        g_last_err = EINVAL;
        return -1;
    }
    buffer[0] = '\0';
    if (udid && udid[0] == '\0')
        udid = NULL;

    idevice_t device = NULL;
    const idevice_error_t derr = idevice_new(&device, udid);
    if (derr != IDEVICE_E_SUCCESS) {
        g_last_err = derr;
        return -2;
    }

    lockdownd_client_t client = NULL;
    lockdownd_error_t lerr = lockdownd_client_new_with_handshake(device, &client, "tetherlink");
    if (lerr != LOCKDOWN_E_SUCCESS) {
        idevice_free(device);
        g_last_err = lerr;
        return -3;
    }

    char *name = NULL;
    lerr = lockdownd_get_device_name(client, &name);
    if (lerr != LOCKDOWN_E_SUCCESS || !name) {
        free(name);
        lockdownd_client_free(client);
        idevice_free(device);
        /* A "success" without a name is still a failure, and must not read as one. */
        g_last_err = lerr != LOCKDOWN_E_SUCCESS ? lerr : ENODATA;
        return -4;
    }

    size_t len = strlen(name);
    if (len > (size_t)size - 1)
        len = (size_t)size - 1;
    memcpy(buffer, name, len);
    buffer[len] = '\0';
    free(name);
    lockdownd_client_free(client);
    idevice_free(device);
    return 0;
}

/* Folder of this library's own file, for the iproxy beside it. */
static int own_folder(char *folder, size_t capacity) {
    Dl_info info;
    if (!dladdr((void *)&usbmux_iproxy_start, &info) || !info.dli_fname)
        return -1;
    const size_t len = strlen(info.dli_fname);
    if (len == 0 || len >= capacity)
        return -1;
    memcpy(folder, info.dli_fname, len + 1);
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
    else
        strcpy(folder, ".");
    return 0;
}

static int is_executable_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

/* First `iproxy` on the PATH; 0 when there is none. */
static int find_on_path(char *path, size_t capacity) {
    const char *search = getenv("PATH");
    if (!search || !*search)
        search = "/usr/local/bin:/usr/bin:/bin";
    while (*search) {
        const char *end = strchr(search, ':');
        const size_t dirlen = end ? (size_t)(end - search) : strlen(search);
        const char *dir = dirlen ? search : ".";
        const size_t uselen = dirlen ? dirlen : 1;
        if (uselen + sizeof("/iproxy") <= capacity) {
            memcpy(path, dir, uselen);
            memcpy(path + uselen, "/iproxy", sizeof("/iproxy"));
            if (is_executable_file(path))
                return 1;
        }
        if (!end)
            break;
        search = end + 1;
    }
    return 0;
}

/* Which program to start: errno-style code on failure, 0 on success. */
static int iproxy_program(char *path, size_t capacity) {
    const char *configured = getenv("USBMUX_IPROXY_PATH");
    if (configured && *configured) {
        /* Used unchanged; a path that does not fit is refused rather than cut, since a
         * cut path names another file. */
        if (strlen(configured) >= capacity)
            return ENAMETOOLONG;
        strcpy(path, configured);
        return 0;
    }

    char folder[PATH_MAX];
    if (own_folder(folder, sizeof folder) != 0)
        return ENOENT;
    if (strlen(folder) + sizeof("/iproxy") > capacity)
        return ENAMETOOLONG;
    snprintf(path, capacity, "%s/iproxy", folder);
    if (is_executable_file(path))
        return 0;

    char found[PATH_MAX];
    if (find_on_path(found, sizeof found)) {
        strcpy(path, found);
        return 0;
    }
    /* Nothing found: the start fails on the path beside the library, with its error. */
    return 0;
}

/* In the child between fork and exec: only async-signal-safe calls. */
static void close_inherited_descriptors(int keep, int limit) {
    if (keep > 3)
        if (close_range(3, (unsigned)keep - 1, 0) != 0)
            for (int fd = 3; fd < keep; ++fd)
                close(fd);
    if (close_range((unsigned)keep + 1, ~0U, 0) != 0)
        for (int fd = keep + 1; fd < limit; ++fd)
            close(fd);
}

void *usbmux_iproxy_start(const char *udid, uint16_t local_port, uint16_t device_port) {
    g_last_err = errno;

    char program[PATH_MAX];
    const int perr = iproxy_program(program, sizeof program);
    if (perr != 0) {
        g_last_err = perr;
        return NULL;
    }

    char local_text[8], device_text[8];
    snprintf(local_text, sizeof local_text, "%u", (unsigned)local_port);
    snprintf(device_text, sizeof device_text, "%u", (unsigned)device_port);
    /* An argument vector, never a shell line: the udid travels as one argument. */
    char *argv[6] = {program, local_text, device_text, NULL, NULL, NULL};
    if (udid && *udid) {
        argv[3] = (char *)"-u";
        argv[4] = (char *)udid;
    }

    Forward *forward = calloc(1, sizeof *forward);
    if (!forward) {
        g_last_err = ENOMEM;
        return NULL;
    }

    /* The child reports a failed exec through this pipe; it closes on a good one. */
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        g_last_err = errno;
        free(forward);
        return NULL;
    }
    /* With a standard descriptor closed the pipe could land on 0-2, which the child keeps
     * as its own; move it above them. */
    for (int end = 0; end < 2; ++end) {
        if (report[end] < 3) {
            const int moved = fcntl(report[end], F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                g_last_err = errno;
                close(report[0]);
                close(report[1]);
                free(forward);
                return NULL;
            }
            close(report[end]);
            report[end] = moved;
        }
    }

    struct rlimit files;
    int fd_limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < INT_MAX)
        fd_limit = (int)files.rlim_cur;

    /* No signal handler of the caller may run in the child before exec. */
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        /* Its own process group, so a stop ends whatever iproxy started too; and it dies
         * with us even when we are killed (a Linux stand-in for a kill-on-close job). */
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        struct sigaction defaults;
        memset(&defaults, 0, sizeof defaults);
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &defaults, NULL);
        /* It must not keep the app's sockets (the web server's port) or files open. */
        close_inherited_descriptors(report[1], fd_limit);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        execv(program, argv);
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    close(report[1]);

    if (pid < 0) {
        close(report[0]);
        g_last_err = fork_errno;
        free(forward);
        return NULL;
    }
    setpgid(pid, pid); /* either side may win the race; both ask for the same */

    int child_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == (ssize_t)sizeof child_error) {
        while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
        }
        g_last_err = child_error;
        free(forward);
        return NULL;
    }

    forward->pid = pid;
    return forward;
}

int usbmux_iproxy_stop(void *handle) {
    if (!handle) {
        g_last_err = EBADF;
        return -1;
    }
    Forward *forward = handle;
    const pid_t pid = forward->pid;

    /* Signal only while the child is ours and unreaped: then its pid (and group) cannot
     * belong to anyone else yet. */
    pid_t reaped = waitpid(pid, NULL, WNOHANG);
    if (reaped == 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        struct timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        long pause_us = 200;
        for (;;) {
            reaped = waitpid(pid, NULL, WNOHANG);
            if (reaped != 0 && !(reaped < 0 && errno == EINTR))
                break;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
            if (elapsed_ms >= STOP_WAIT_MS)
                break;
            const struct timespec pause = {0, pause_us * 1000L};
            nanosleep(&pause, NULL);
            if (pause_us < 10000)
                pause_us *= 2;
        }
    }
    free(forward);
    return 0;
}

int usbmux_last_error_code(void) { return g_last_err; }

void usbmux_last_error_message(char *buffer, int size) {
    if (!buffer || size <= 0)
        return;
    const char *text = "Unknown error";
    char system_text[256];
    /* Only codes the system knows get its text; glibc would otherwise invent
     * "Unknown error -3" and the like. */
    if (g_last_err == 0 || (g_last_err > 0 && strerrorname_np(g_last_err) != NULL))
        text = strerror_r(g_last_err, system_text, sizeof system_text);
    size_t len = strlen(text);
    if (len > (size_t)size - 1)
        len = (size_t)size - 1;
    memcpy(buffer, text, len);
    buffer[len] = '\0';
}
