#pragma once

// Stand-ins served on loopback (or on an address of a test namespace) for the tests:
//
// FakeCaptureApp: the capture app's HTTP interface. "print-connection" answers 200 (or
// printConnectionStatus);
// "event" gives the event; "print" gives the requests whose timestamp is after the
// "timestamp" query (all of them without one) and the app's clock; "photo?address=A"
// gives the photo's bytes (404 for an address listed as failing; an address listed as slow
// answers after its delay, or when the app stops; an address can be given bytes of its own,
// sent a few at a time, or be answered with a redirect).
//
// ManyCaptureApps: many capture apps at once, each on a loopback port of its own, all served
// by one thread (so the apps add no threads of their own to the test's process).
//
// FakeBadgeQueue: a badge service over HTTPS with a self-signed certificate made for the
// test: GET ".../photos" (and POST ".../queue") answer the submissions; POST ".../confirm"
// records what was confirmed and takes those submissions out of the print queue (unless it
// is told to fail); "/img/<name>" serves badge images (404 for a name listed as failing);
// GET "/api/print/pair/<code>" resolves a dashboard pairing code to this queue (the answer
// can be replaced or held back), keeping each request's target as sent.

#include "fake_cloud.h"
#include "tests/support/loopback_listener.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace devices_test {

using nlohmann::ordered_json;

inline void waitRunning(httplib::Server &server) {
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class FakeCaptureApp {
public:
    struct Request {
        std::string fileId;
        std::string address; // also the photo's name on the device
        std::string eventcode;
        long long timestamp = 0;
        int copies = 1;
        std::string imageType = "photo";
    };

    // port 0: any free port.
    explicit FakeCaptureApp(std::string host = "127.0.0.1", int port = 0) : _host(std::move(host)) {
        _server.Get("/print-connection", [this](const httplib::Request &, httplib::Response &res) {
            res.status = printConnectionStatus.load();
            res.set_content("{\"ok\":true}", "application/json");
        });
        _server.Get("/event", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard lock(_mutex);
            ++eventRequests;
            res.set_content(ordered_json{{"name", eventName}, {"code", eventCode}, {"timestamp", 1}}.dump(),
                            "application/json");
        });
        _server.Get("/print", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(_mutex);
            ++printPolls;
            long long since = -1;
            if (req.has_param("timestamp"))
                since = std::stoll(req.get_param_value("timestamp"));
            lastCursor = since;
            ordered_json requests = ordered_json::array();
            for (const Request &r : _requests)
                if (r.timestamp > since)
                    requests.push_back({{"id", r.fileId},
                                        {"file_id", r.fileId},
                                        {"address", r.address},
                                        {"strip", false},
                                        {"copies", r.copies},
                                        {"width", 60},
                                        {"height", 40},
                                        {"eventcode", r.eventcode},
                                        {"timestamp", r.timestamp},
                                        {"image_type", r.imageType}});
            res.set_content(ordered_json{{"timestamp", clock}, {"requests", requests}}.dump(), "application/json");
        });
        _server.Get("/photo", [this](const httplib::Request &req, httplib::Response &res) {
            std::unique_lock lock(_mutex);
            ++photoDownloads;
            const std::string address = req.get_param_value("address");
            ++_downloadsOf[address];
            if (const auto slow = _delays.find(address); slow != _delays.end())
                _wake.wait_for(lock, std::chrono::milliseconds(slow->second),
                               [&] { return _stopping || !_delays.count(address); });
            if (failing.count(address)) {
                res.status = 404;
                return;
            }
            if (const auto moved = _redirects.find(address); moved != _redirects.end()) {
                res.set_redirect(moved->second, 302);
                return;
            }
            const auto own = _bytes.find(address);
            const QByteArray &bytes = own == _bytes.end() ? _jpeg : own->second;
            if (const auto trickle = _trickles.find(address); trickle != _trickles.end()) {
                const auto [piece, pauseMs] = trickle->second;
                res.set_content_provider(
                    size_t(bytes.size()), "image/jpeg",
                    [this, body = bytes, piece, pauseMs](size_t offset, size_t length, httplib::DataSink &sink) {
                        std::unique_lock wait(_mutex);
                        if (_wake.wait_for(wait, std::chrono::milliseconds(pauseMs), [&] { return _stopping; }))
                            return false;
                        wait.unlock();
                        return sink.write(body.constData() + offset, std::min(piece, length));
                    });
                return;
            }
            res.set_content(bytes.constData(), size_t(bytes.size()), "image/jpeg");
        });
        _port = port ? (_server.bind_to_port(_host, port) ? port : -1) : _server.bind_to_any_port(_host);
        if (_port > 0) {
            _thread = std::thread([this] { _server.listen_after_bind(); });
            // stop() before the loop runs would not end it.
            waitRunning(_server);
        }
    }
    ~FakeCaptureApp() { stop(); }
    FakeCaptureApp(const FakeCaptureApp &) = delete;
    FakeCaptureApp &operator=(const FakeCaptureApp &) = delete;

    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _server.stop();
        if (_thread.joinable())
            _thread.join();
    }
    bool listening() const { return _port > 0; }
    int port() const { return _port; }
    const std::string &host() const { return _host; }

    void addRequest(Request request) {
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(request));
        clock = std::max(clock, _requests.back().timestamp);
    }
    void setFailing(const std::string &address, bool fail) {
        std::lock_guard lock(_mutex);
        if (fail)
            failing.insert(address);
        else
            failing.erase(address);
    }
    // The photo answers only after ms (0: at once again).
    void setDelay(const std::string &address, int ms) {
        {
            std::lock_guard lock(_mutex);
            if (ms > 0)
                _delays[address] = ms;
            else
                _delays.erase(address);
        }
        _wake.notify_all();
    }
    // The photo's bytes come `piece` bytes at a time, pauseMs apart.
    void setTrickle(const std::string &address, size_t piece, int pauseMs) {
        std::lock_guard lock(_mutex);
        _trickles[address] = {piece, pauseMs};
    }
    // The photo's bytes instead of the app's usual JPEG.
    void setBytes(const std::string &address, QByteArray bytes) {
        std::lock_guard lock(_mutex);
        _bytes[address] = std::move(bytes);
    }
    // Connections kept alive are closed after this many idle seconds (as small servers do).
    void closeIdleConnectionsAfter(time_t seconds) { _server.set_keep_alive_timeout(seconds); }
    // The photo is answered with a 302 to location.
    void setRedirect(const std::string &address, std::string location) {
        std::lock_guard lock(_mutex);
        _redirects[address] = std::move(location);
    }
    int downloadsOf(const std::string &address) {
        std::lock_guard lock(_mutex);
        const auto it = _downloadsOf.find(address);
        return it == _downloadsOf.end() ? 0 : it->second;
    }
    long long cursorSeen() {
        std::lock_guard lock(_mutex);
        return lastCursor;
    }

    std::string eventName = "Wedding";
    std::string eventCode = "WED";
    long long clock = 100;
    std::atomic<int> printPolls{0};
    std::atomic<int> photoDownloads{0};
    std::atomic<int> eventRequests{0};
    // What "print-connection" answers (an app that is up but refuses: 404).
    std::atomic<int> printConnectionStatus{200};

private:
    std::string _host;
    httplib::Server _server;
    std::thread _thread;
    int _port = -1;
    std::mutex _mutex;
    std::vector<Request> _requests;
    std::set<std::string> failing;
    std::map<std::string, int> _delays;
    std::map<std::string, int> _downloadsOf;
    std::map<std::string, QByteArray> _bytes;
    std::map<std::string, std::string> _redirects;
    std::map<std::string, std::pair<size_t, int>> _trickles;
    std::condition_variable _wake;
    bool _stopping = false;
    long long lastCursor = -2;
    QByteArray _jpeg = fake_cloud::jpeg(60, 40, 7);
};

// A loopback port that takes connections (the system completes them) and never answers:
// a device that hangs.
class SilentPort {
public:
    SilentPort() {
        const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(16);
        _fd = listener.fd;
        _port = listener.port;
    }
    ~SilentPort() {
        if (_fd >= 0)
            ::close(_fd);
    }
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;
    int port() const { return _port; }

private:
    int _fd = -1;
    int _port = -1;
};

// The threads of this process that carry the name (as the system lists them).
inline int threadsNamed(const QString &name) {
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}

// `count` capture apps, each on a loopback address of its own (127.0.2.1, 127.0.2.2, ...), each
// listing `photosEach` requests for its own photos ("<n>-<i>.JPG", n the app's index, of the
// event WED, timestamps 1...). A photo is held unanswered until release() (or, one at a time,
// the one held longest, releaseOne()); "event", "print" and "print-connection" are answered at
// once. Every answer closes its connection.
class ManyCaptureApps {
public:
    ManyCaptureApps(int count, int photosEach) : _photosEach(photosEach) {
        for (int i = 0; i < count; ++i) {
            const in_addr_t address = (127u << 24) | (2u << 8) | in_addr_t(i + 1);
            const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(64, address);
            if (listener.port < 0)
                continue;
            _hosts.push_back(QStringLiteral("127.0.2.%1").arg(i + 1));
            ::fcntl(listener.fd, F_SETFL, O_NONBLOCK);
            _listeners.push_back({listener.fd, listener.port});
            _ports.push_back(listener.port);
        }
        if (::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) == 0)
            _thread = std::thread([this] { run(); });
    }
    ~ManyCaptureApps() {
        _stopping = true;
        poke();
        if (_thread.joinable())
            _thread.join();
        for (const Client &client : _clients)
            ::close(client.fd);
        for (const auto &[fd, port] : _listeners)
            ::close(fd);
        ::close(_wake[0]);
        ::close(_wake[1]);
    }
    ManyCaptureApps(const ManyCaptureApps &) = delete;
    ManyCaptureApps &operator=(const ManyCaptureApps &) = delete;

    const std::vector<int> &ports() const { return _ports; }
    const QStringList &hosts() const { return _hosts; } // the app at ports()[i] listens on hosts()[i]
    // Answers the held photos, and every later one at once.
    void release() {
        _released = true;
        poke();
    }
    // Answers the photo held longest (once one is held).
    void releaseOne() {
        ++_toRelease;
        poke();
    }
    // Photos answered so far.
    int answered() const { return _answered; }
    // Photos asked for and not answered yet: in all, and the most one app held at once.
    int held() const { return _held; }
    int mostHeldByOneApp() const { return _mostByOne; }
    int mostHeldAtOnce() const { return _mostAtOnce; }

private:
    struct Client {
        int fd;
        int app; // which of the apps it came to
        std::string input;
        bool holding = false;
        std::string address;
    };

    void poke() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(_wake[1], &byte, 1);
    }
    static void sendAll(int fd, const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
            } else {
                return;
            }
        }
    }
    static std::string answer(const std::string &body, const char *type) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    std::string photo() const { return answer(std::string(_jpeg.constData(), size_t(_jpeg.size())), "image/jpeg"); }

    // The answer to a whole request head, or nothing for a photo held back.
    std::optional<std::string> handle(Client &client) {
        const std::string target = client.input.substr(4, client.input.find(' ', 4) - 4);
        const std::string path = target.substr(0, target.find('?'));
        if (path == "/photo") {
            if (_released) {
                ++_answered;
                return photo();
            }
            client.holding = true;
            const int byThisApp = ++_heldByApp[client.app];
            _mostByOne = std::max(_mostByOne.load(), byThisApp);
            _mostAtOnce = std::max(_mostAtOnce.load(), ++_held);
            return std::nullopt;
        }
        if (path == "/event")
            return answer(R"({"name":"Wedding","code":"WED","timestamp":1})", "application/json");
        if (path == "/print") {
            ordered_json requests = ordered_json::array();
            for (int i = 1; i <= _photosEach; ++i) {
                const std::string id = std::to_string(client.app) + "-" + std::to_string(i);
                requests.push_back({{"id", id}, {"file_id", id}, {"address", id + ".JPG"}, {"strip", false}, {"copies", 1},
                                    {"width", 60}, {"height", 40}, {"eventcode", "WED"}, {"timestamp", i},
                                    {"image_type", "photo"}});
            }
            return answer(ordered_json{{"timestamp", _photosEach}, {"requests", requests}}.dump(), "application/json");
        }
        return answer(R"({"ok":true})", "application/json");
    }

    void run() {
        while (!_stopping) {
            std::vector<pollfd> fds{{_wake[0], POLLIN, 0}};
            for (const auto &[fd, port] : _listeners)
                fds.push_back({fd, POLLIN, 0});
            for (const Client &client : _clients)
                fds.push_back({client.fd, short(client.holding ? 0 : POLLIN), 0});
            if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
                return;
            char drain[64];
            while (::read(_wake[0], drain, sizeof drain) > 0) {
            }
            for (size_t i = 0; i < _listeners.size(); ++i) {
                if (!(fds[1 + i].revents & POLLIN))
                    continue;
                for (int fd; (fd = ::accept4(_listeners[i].first, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                    _clients.push_back({fd, int(i), {}, false, {}});
            }
            std::vector<Client> open;
            for (Client &client : _clients) {
                bool done = false;
                if (client.holding) {
                    if (_released || _toRelease > 0) {
                        if (!_released)
                            --_toRelease;
                        sendAll(client.fd, photo());
                        --_heldByApp[client.app];
                        --_held;
                        ++_answered;
                        done = true;
                    }
                } else {
                    char buffer[4096];
                    ssize_t n;
                    while ((n = ::recv(client.fd, buffer, sizeof buffer, 0)) > 0)
                        client.input.append(buffer, size_t(n));
                    if (n == 0 && client.input.find("\r\n\r\n") == std::string::npos) {
                        done = true;
                    } else if (client.input.find("\r\n\r\n") != std::string::npos) {
                        if (const std::optional<std::string> reply = handle(client)) {
                            sendAll(client.fd, *reply);
                            done = true;
                        }
                    }
                }
                if (done)
                    ::close(client.fd);
                else
                    open.push_back(std::move(client));
            }
            _clients = std::move(open);
        }
    }

    int _photosEach;
    std::vector<std::pair<int, int>> _listeners; // fd, port
    std::vector<int> _ports;
    QStringList _hosts;
    std::vector<Client> _clients; // the serving thread's own
    std::map<int, int> _heldByApp;
    std::atomic<int> _held{0};
    std::atomic<int> _mostByOne{0};
    std::atomic<int> _mostAtOnce{0};
    std::atomic<bool> _released{false};
    std::atomic<int> _toRelease{0};
    std::atomic<int> _answered{0};
    std::atomic<bool> _stopping{false};
    int _wake[2] = {-1, -1};
    std::thread _thread;
    QByteArray _jpeg = fake_cloud::jpeg(60, 40, 9);
};

// A certificate for 127.0.0.1, made once per test program in a temporary folder.
struct TestCertificate {
    QTemporaryDir dir;
    QString cert() const { return dir.filePath(QStringLiteral("cert.pem")); }
    QString key() const { return dir.filePath(QStringLiteral("key.pem")); }
    bool make() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key(), QStringLiteral("-out"), cert(),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1")});
        return openssl.waitForFinished(60'000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }
};

class FakeBadgeQueue {
public:
    struct Submission {
        std::string id;
        std::string image; // name under /img/
        int printCount = 0;
        bool printQueued = false;
    };

    FakeBadgeQueue(const std::string &cert, const std::string &key)
        : _server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
        auto answer = [this](httplib::Response &res) {
            std::lock_guard lock(_mutex);
            ordered_json list = ordered_json::array();
            for (const Submission &s : submissions)
                list.push_back({{"id", s.id},
                                {"badgeImageUrl", url("/img/" + s.image)},
                                {"printCount", s.printCount},
                                {"printQueued", s.printQueued}});
            res.set_content(ordered_json{{"submissions", list}, {"serverTime", serverTime}}.dump(), "application/json");
        };
        _server->Get("/api/badges/photos", [this, answer](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard lock(_mutex);
                ++polls;
                lastApiKey = req.get_param_value("apiKey");
                lastLimit = req.get_param_value("limit");
            }
            answer(res);
        });
        _server->Post("/api/badges/confirm", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(_mutex);
            const ordered_json body = ordered_json::parse(req.body, nullptr, false);
            confirmations.push_back(body);
            if (failConfirmations > 0) {
                --failConfirmations;
                res.status = 500;
                return;
            }
            if (body.is_object() && body.contains("submissionIds") && body["submissionIds"].is_array())
                for (const ordered_json &id : body["submissionIds"])
                    for (Submission &s : submissions)
                        if (id.is_string() && s.id == id.get<std::string>())
                            s.printQueued = false;
            res.set_content("{}", "application/json");
        });
        _server->Get(R"(/api/print/pair/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
            int status = 200;
            std::string body;
            int delayMs = 0;
            {
                std::lock_guard lock(_mutex);
                pairTargets.push_back(req.target);
                status = pairStatus;
                body = pairBody.empty()
                           ? ordered_json{{"queueUrl", url("/api/badges/queue?apiKey=old&venue=hall")},
                                          {"apiKey", pairedKey},
                                          {"eventName", "Gala Badges"}}
                                 .dump()
                           : pairBody;
                delayMs = pairDelayMs;
            }
            if (delayMs > 0) {
                std::unique_lock lock(_mutex);
                _wake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return _stopping; });
            }
            res.status = status;
            res.set_content(body, "application/json");
        });
        _server->Get(R"(/img/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard lock(_mutex);
                if (failingImages.count(req.matches[1].str())) {
                    res.status = 404;
                    return;
                }
            }
            const QByteArray bytes = fake_cloud::jpeg(50, 30, 3);
            res.set_content(bytes.constData(), size_t(bytes.size()), "image/jpeg");
        });
        _port = _server->bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server->listen_after_bind(); });
        waitRunning(*_server);
    }
    ~FakeBadgeQueue() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _server->stop();
        if (_thread.joinable())
            _thread.join();
    }

    std::string url(const std::string &path) const { return "https://127.0.0.1:" + std::to_string(_port) + path; }
    // Changes what the queue answers while its server thread may be reading it.
    template <typename F>
    void change(F &&f) {
        std::lock_guard lock(_mutex);
        f();
    }
    std::vector<ordered_json> confirmationsSeen() {
        std::lock_guard lock(_mutex);
        return confirmations;
    }
    // The pairing answer: status and body (empty: this queue with pairedKey and "Gala
    // Badges"), and how long it is held back.
    void setPairAnswer(int status, std::string body = {}, int delayMs = 0) {
        std::lock_guard lock(_mutex);
        pairStatus = status;
        pairBody = std::move(body);
        pairDelayMs = delayMs;
    }
    std::vector<std::string> pairRequests() {
        std::lock_guard lock(_mutex);
        return pairTargets;
    }
    std::string base() const { return url(""); }

    // Set before polls (or between them): the server thread reads them under the lock.
    std::vector<Submission> submissions;
    std::set<std::string> failingImages;
    int failConfirmations = 0;
    std::string serverTime = "2026-12-14T10:00:00Z";
    int polls = 0;
    std::string lastApiKey;
    std::string lastLimit;
    std::string pairedKey = "K-PAIRED";

private:
    int pairStatus = 200;
    std::string pairBody;
    int pairDelayMs = 0;
    std::vector<std::string> pairTargets;
    std::condition_variable _wake;
    bool _stopping = false;
    std::unique_ptr<httplib::SSLServer> _server;
    std::thread _thread;
    int _port = -1;
    std::mutex _mutex;
    std::vector<ordered_json> confirmations;
};

} // namespace devices_test
