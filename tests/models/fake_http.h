#pragma once

// Loopback stand-ins for the maker's content server and the analytics collector:
// cpp-httplib on 127.0.0.1 in a background thread, plus a port that accepts connections
// and never answers.

#include <httplib.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake_http {

class Server {
public:
    Server() {
        // One request per connection: a kept-alive client connection would hold stop()
        // until the server's keep-alive time-out.
        _server.set_keep_alive_max_count(1);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // The socket already listens; wait for the loop so that stop() reaches it.
        while (!_server.is_running())
            std::this_thread::yield();
    }
    ~Server() {
        _server.stop();
        _thread.join();
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    httplib::Server &http() { return _server; }
    int port() const { return _port; }
    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

// A listening socket that is never accepted from: connections complete in the kernel's
// backlog, the request goes out, and no answer ever comes.
class SilentPort {
public:
    SilentPort() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(_fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        _port = ntohs(addr.sin_port);
    }
    ~SilentPort() { ::close(_fd); }
    int port() const { return _port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path); }

private:
    int _fd = -1;
    int _port = 0;
};

// The error text a coroutine ends with, or nullopt when it completes. (QCoro::waitFor
// never returns from a task that throws, so tests of failures await through this.)
template <typename T>
std::optional<std::string> awaitError(QCoro::Task<T> &&task) {
    auto wrapper = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<std::string>> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            co_return std::string(e.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

} // namespace fake_http
