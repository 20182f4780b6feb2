/* no_ipv6_exec PROGRAM [ARGS...]: runs PROGRAM as on a machine without IPv6, where every
 * attempt to open an IPv6 socket fails with EAFNOSUPPORT (a seccomp filter, inherited by
 * PROGRAM). */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: no_ipv6_exec PROGRAM [ARGS...]\n");
        return 2;
    }
    /* On an architecture other than x86_64 every call is allowed. On x86_64, socket() whose first
       argument is AF_INET6 returns -1 with EAFNOSUPPORT. Every other call, and socket() for any
       other family, reaches the final ALLOW. */
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    /* PR_SET_NO_NEW_PRIVS must be set first so an unprivileged process may install a filter. The
       filter then stays in force across execvp. */
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("no_ipv6_exec: seccomp");
        return 2;
    }
    /* execvp returns only on failure, and 127 is the shell's usual status for a command that could
       not be run. */
    execvp(argv[1], argv + 1);
    perror("no_ipv6_exec: exec");
    return 127;
}
