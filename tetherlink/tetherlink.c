#define _GNU_SOURCE
#include "tetherlink.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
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

enum { UDID_MAX = 40, STOP_WAIT_MS = 3000, ORPHAN_POLL_MS = 50 };

typedef struct Forward {
    pid_t pid; /* also the child's process group */
} Forward;

/* Forwards are started by one thread of the library that lives as long as the process.
 * A child's parent-death signal fires when the thread that forked it ends, not the
 * process, so a forward started straight from a short-lived caller thread would be killed
 * with that thread. The same thread reaps children whose stop timed out, so none of them
 * is left a zombie. */
typedef struct SpawnRequest {
    const char *program;
    char *const *argv;
    pid_t pid;  /* > 0 once started */
    int error;  /* errno-style reason when not started */
    int done;
    struct SpawnRequest *next;
} SpawnRequest;

static pthread_once_t g_service_once = PTHREAD_ONCE_INIT;
static pthread_mutex_t g_service_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_service_wake; /* requests or orphans for the service thread */
static pthread_cond_t g_service_done; /* a request was handled */
static pid_t g_service_process = 0;   /* the process whose service thread runs; 0: none */
static SpawnRequest *g_requests = NULL, *g_requests_tail = NULL;
static pid_t *g_orphans = NULL;       /* children killed but not reaped yet */
static size_t g_orphan_count = 0, g_orphan_capacity = 0;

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

/* Forks and execs the program; runs on the service thread, whose signals are all blocked. */
static void spawn(SpawnRequest *request) {
    /* The child reports a failed exec through this pipe; it closes on a good one. */
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        request->error = errno;
        return;
    }
    /* With a standard descriptor closed the pipe could land on 0-2, which the child keeps
     * as its own; move it above them. */
    for (int end = 0; end < 2; ++end) {
        if (report[end] < 3) {
            const int moved = fcntl(report[end], F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                request->error = errno;
                close(report[0]);
                close(report[1]);
                return;
            }
            close(report[end]);
            report[end] = moved;
        }
    }

    struct rlimit files;
    int fd_limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < INT_MAX)
        fd_limit = (int)files.rlim_cur;

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        /* Its own process group, so a stop ends whatever iproxy started too; and it dies
         * with us even when we are killed (a Linux stand-in for a kill-on-close job). The
         * signal follows this thread, which lives as long as the process. */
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
        execv(request->program, request->argv);
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int fork_errno = errno;
    close(report[1]);

    if (pid < 0) {
        close(report[0]);
        request->error = fork_errno;
        return;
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
        request->error = child_error;
        return;
    }
    request->pid = pid;
}

/* Reaps the orphans that have ended; called with the lock held. */
static void reap_orphans(void) {
    size_t kept = 0;
    for (size_t i = 0; i < g_orphan_count; ++i) {
        const pid_t reaped = waitpid(g_orphans[i], NULL, WNOHANG);
        if (reaped == 0 || (reaped < 0 && errno == EINTR))
            g_orphans[kept++] = g_orphans[i];
    }
    g_orphan_count = kept;
}

static void *service_main(void *unused) {
    (void)unused;
    pthread_mutex_lock(&g_service_lock);
    for (;;) {
        while (g_requests) {
            SpawnRequest *request = g_requests;
            g_requests = request->next;
            if (!g_requests)
                g_requests_tail = NULL;
            pthread_mutex_unlock(&g_service_lock);
            spawn(request);
            pthread_mutex_lock(&g_service_lock);
            request->done = 1;
            pthread_cond_broadcast(&g_service_done);
        }
        reap_orphans();
        if (g_requests)
            continue;
        if (g_orphan_count == 0) {
            pthread_cond_wait(&g_service_wake, &g_service_lock);
        } else {
            struct timespec until;
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_nsec += ORPHAN_POLL_MS * 1000000L;
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000L;
            }
            pthread_cond_timedwait(&g_service_wake, &g_service_lock, &until);
        }
    }
    return NULL;
}

static void service_init(void) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&g_service_wake, &attributes);
    pthread_cond_init(&g_service_done, &attributes);
    pthread_condattr_destroy(&attributes);
}

/* Starts the service thread of this process when there is none (a forked child has
 * none); called with the lock held. 0 or an errno value. */
static int ensure_service(void) {
    if (g_service_process == getpid())
        return 0;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0)
        return error;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    /* The thread starts with every signal blocked: no handler of the app runs on it, and
     * its children start with nothing pending until they have reset their handlers. */
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    error = pthread_create(&thread, &attributes, service_main, NULL);
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return error;
    g_service_process = getpid();
    g_requests = g_requests_tail = NULL;
    g_orphan_count = 0;
    return 0;
}

/* Runs the start on the service thread and waits for it: the child's pid, or -1 with
 * *error set. */
static pid_t spawn_on_service(const char *program, char *const *argv, int *error) {
    pthread_once(&g_service_once, service_init);
    SpawnRequest request = {program, argv, 0, 0, 0, NULL};
    pthread_mutex_lock(&g_service_lock);
    const int service_error = ensure_service();
    if (service_error != 0) {
        pthread_mutex_unlock(&g_service_lock);
        *error = service_error;
        return -1;
    }
    if (g_requests_tail)
        g_requests_tail->next = &request;
    else
        g_requests = &request;
    g_requests_tail = &request;
    pthread_cond_signal(&g_service_wake);
    while (!request.done)
        pthread_cond_wait(&g_service_done, &g_service_lock);
    pthread_mutex_unlock(&g_service_lock);
    if (request.pid <= 0) {
        *error = request.error != 0 ? request.error : ECHILD;
        return -1;
    }
    return request.pid;
}

/* Hands a killed child that has not ended yet to the service thread, which reaps it
 * once it has. */
static void adopt_orphan(pid_t pid) {
    pthread_once(&g_service_once, service_init);
    pthread_mutex_lock(&g_service_lock);
    if (ensure_service() == 0) {
        if (g_orphan_count == g_orphan_capacity) {
            const size_t capacity = g_orphan_capacity ? g_orphan_capacity * 2 : 8;
            pid_t *grown = realloc(g_orphans, capacity * sizeof *grown);
            if (grown) {
                g_orphans = grown;
                g_orphan_capacity = capacity;
            }
        }
        if (g_orphan_count < g_orphan_capacity) {
            g_orphans[g_orphan_count++] = pid;
            pthread_cond_signal(&g_service_wake);
        }
    }
    pthread_mutex_unlock(&g_service_lock);
}

/* How long a stop waits for the child: 3000 ms, or less when TETHERLINK_STOP_WAIT_MS
 * asks for it (tests use it to reach the timed-out path). */
static long stop_wait_ms(void) {
    const char *text = getenv("TETHERLINK_STOP_WAIT_MS");
    if (!text || !*text)
        return STOP_WAIT_MS;
    char *end = NULL;
    const long value = strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > STOP_WAIT_MS)
        return STOP_WAIT_MS;
    return value;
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
    int error = 0;
    const pid_t pid = spawn_on_service(program, argv, &error);
    if (pid < 0) {
        g_last_err = error;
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
        const long wait_ms = stop_wait_ms();
        struct timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        long pause_us = 200;
        for (;;) {
            reaped = waitpid(pid, NULL, WNOHANG);
            if (reaped != 0 && !(reaped < 0 && errno == EINTR))
                break;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
            if (elapsed_ms >= wait_ms) {
                /* Still ending (stuck in the kernel): reap it once it has. */
                adopt_orphan(pid);
                break;
            }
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
