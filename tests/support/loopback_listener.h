#pragma once

// A TCP socket listening on 127.0.0.1 at a port the system picks, for the small peers the
// tests and tools write themselves (a device that hangs, a hostile server).
//
//   const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(16);
//   if (listener.fd >= 0) ... accept(listener.fd, ...) on listener.port ...

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

struct LoopbackListener {
    int fd = -1;   // -1 when no socket could be had (the caller closes it otherwise)
    int port = -1; // -1 when it does not listen
};

// backlog: connections the kernel completes before anyone accepts them. address: another
// loopback address (127.x.y.z, host order) for a peer that must not share 127.0.0.1.
inline LoopbackListener listenOnLoopback(int backlog, in_addr_t address = INADDR_LOOPBACK) {
    LoopbackListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof bound;
    if (listener.fd >= 0 && ::bind(listener.fd, reinterpret_cast<sockaddr *>(&bound), sizeof bound) == 0 &&
        ::listen(listener.fd, backlog) == 0 && ::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0)
        listener.port = ntohs(bound.sin_port);
    return listener;
}

} // namespace testing_support
