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

// backlog: connections the kernel completes before anyone accepts them.
inline LoopbackListener listenOnLoopback(int backlog) {
    LoopbackListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.fd >= 0 && ::bind(listener.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::listen(listener.fd, backlog) == 0 && ::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        listener.port = ntohs(address.sin_port);
    return listener;
}

} // namespace testing_support
