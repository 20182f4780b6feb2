// Photo downloads of chunked answers whose framing a peer splits: a child process on
// loopback answers with chunks of 16 KiB, each chunk-size line sent on its own (as a hostile
// or clumsy peer may), beside the same answer with whole chunks; and a peer that trickles a
// chunked answer a byte a millisecond, split inside every line. Prints the time, the rate
// and this process's CPU time for each (the downloading side alone: the peer runs apart). A
// loop that spun on a split line would never end the first and would burn a whole core for
// the length of the trickle.
//
//   bench_file_download [--mib N] [--trickle-ms N]
#include "platform/file_download.h"
#include "tests/support/loopback_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kChunkBytes = 16 * 1024;

bool sendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
bool sendText(int fd, const std::string &text) { return sendAll(fd, text.data(), text.size()); }

// Answers one request on fd as its path asks: "/whole/<MiB>", "/split/<MiB>" or
// "/trickle/<ms>".
void answer(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, size_t(n));
    }
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!sendText(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
        return;
    const std::string data(kChunkBytes, 'p');
    char size[32];
    std::snprintf(size, sizeof size, "%zx", kChunkBytes);
    if (path.rfind("/trickle/", 0) == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(path.substr(9)));
        const std::string piece = "1;x=y\r\np\r\n";
        while (std::chrono::steady_clock::now() < until)
            for (char c : piece) {
                if (!sendAll(fd, &c, 1))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
    } else {
        const bool split = path.rfind("/split/", 0) == 0;
        const long chunks = std::stol(path.substr(7)) * 1024 * 1024 / long(kChunkBytes);
        for (long i = 0; i < chunks; ++i) {
            if (split) {
                // The size line in two pieces, its CRLF on its own, then the data.
                if (!sendText(fd, std::string(size, 1)) || !sendText(fd, std::string(size + 1) + ";n=") ||
                    !sendText(fd, std::to_string(i)) || !sendText(fd, "\r\n") || !sendText(fd, data) || !sendText(fd, "\r\n"))
                    return;
            } else if (!sendText(fd, std::string(size) + "\r\n" + data + "\r\n")) {
                return;
            }
        }
    }
    sendText(fd, "0\r\n\r\n");
}

// The peer: serves connections one after another until its parent goes.
[[noreturn]] void serve(int listener) {
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            ::_exit(0);
        answer(fd);
        ::close(fd);
    }
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figure {
    double seconds = 0;
    double cpu = 0;
    qint64 bytes = 0;
    QString error;
};

Figure download(FileDownloader &downloads, const QUrl &url, const QString &path) {
    Figure f;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    try {
        FileDownloadOptions options;
        options.timeoutMs = 600'000;
        options.maxBodyBytes = 4LL * 1024 * 1024 * 1024;
        f.bytes = QCoro::waitFor(downloads.download(url, path, options)).bytes;
    } catch (const HttpClientError &e) {
        f.error = e.message();
    }
    f.seconds = timer.elapsed() / 1000.0;
    f.cpu = cpuSeconds() - cpuBefore;
    return f;
}

} // namespace

int main(int argc, char **argv) {
    int mib = 256;
    int trickleMs = 2000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0)
            mib = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--trickle-ms") == 0)
            trickleMs = std::atoi(argv[++i]);
    }
    // The peer is forked before any thread exists.
    const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(4);
    if (listener.port < 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    const pid_t peer = ::fork();
    if (peer == 0)
        serve(listener.fd);
    ::close(listener.fd);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(listener.port);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.part"));
    int status = 0;
    {
        FileDownloader downloads(2);
        std::printf("chunked downloads from a peer on loopback, %d MiB in chunks of %zu KiB\n", mib, kChunkBytes / 1024);
        const struct {
            const char *what;
            QString path;
        } runs[] = {{"whole chunks", QStringLiteral("/whole/%1").arg(mib)},
                    {"split-chunk download (size lines cut)", QStringLiteral("/split/%1").arg(mib)}};
        for (const auto &run : runs) {
            const Figure f = download(downloads, QUrl(base + run.path), path);
            if (!f.error.isEmpty() || f.bytes != qint64(mib) * 1024 * 1024) {
                std::fprintf(stderr, "%s: %s (%lld bytes)\n", run.what, qPrintable(f.error), f.bytes);
                status = 1;
                continue;
            }
            std::printf("%-44s %8.1f MiB/s (%.2f s, CPU %.2f s)\n", run.what, mib / f.seconds, f.seconds, f.cpu);
        }
        const Figure t = download(downloads, QUrl(base + QStringLiteral("/trickle/%1").arg(trickleMs)), path);
        if (!t.error.isEmpty()) {
            std::fprintf(stderr, "trickle: %s\n", qPrintable(t.error));
            status = 1;
        } else {
            std::printf("%-44s %8.0f ms CPU over %.2f s (a spinning loop: ~%.0f ms)\n",
                        "split-chunk trickle, a byte a millisecond", t.cpu * 1000, t.seconds, t.seconds * 1000);
        }
    }
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
    return status;
}
