// Photo downloads straight to files: redirects, kept-alive connections the server closed,
// time limits, cancelling, the size cap, answers a hostile peer splits, stretches or cuts
// short, and https against a local TLS server (openssl s_server) with a certificate that is
// trusted, untrusted or for another name.
#include "fake_cloud.h"

#include "platform/file_download.h"

#include "support/loopback_listener.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// A peer on loopback that answers each request it reads with its next scripted answer: the
// answer's pieces one after another, with a pause between them (short unless told) so that
// each arrives on its own; then, for as long as the client reads, the endless filler; then it keeps the
// connection for the next request, closes it, or holds it open without a word.
class HostilePeer {
public:
    enum class Then { keepAlive, close, hold };
    struct Answer {
        std::vector<QByteArray> pieces = {};
        QByteArray endless = {};
        Then then = Then::keepAlive;
        int pauseMs = 5;
    };

    HostilePeer() {
        const LoopbackListener listener = listenOnLoopback(8);
        _listener = listener.fd;
        _port = listener.port;
        _thread = std::thread([this] { serve(); });
    }
    ~HostilePeer() {
        _stopping = true;
        _thread.join();
        ::close(_listener);
    }

    void add(Answer answer) {
        std::lock_guard lock(_mutex);
        _answers.push_back(std::move(answer));
    }
    QUrl url(const QString &path = QStringLiteral("/photo.jpg")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path));
    }
    qint64 sent() const { return _sent; }

private:
    // Waits for the socket to be ready; false when the peer stops first.
    bool ready(int fd, short events) const {
        while (!_stopping) {
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, 20);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }
    bool send(int fd, const QByteArray &bytes) {
        for (qsizetype done = 0; done < bytes.size();) {
            if (!ready(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            done += n;
            _sent += n;
        }
        return true;
    }
    // Reads one request head; false when the client closed or the peer stops.
    bool readRequest(int fd) {
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            if (!ready(fd, POLLIN))
                return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            head.append(buffer, n);
        }
        return true;
    }
    void converse(int fd) {
        while (readRequest(fd)) {
            Answer answer;
            {
                std::lock_guard lock(_mutex);
                if (_answers.empty())
                    return;
                answer = std::move(_answers.front());
                _answers.pop_front();
            }
            for (size_t i = 0; i < answer.pieces.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(answer.pauseMs));
                if (!send(fd, answer.pieces[i]))
                    return;
            }
            while (!answer.endless.isEmpty())
                if (!send(fd, answer.endless))
                    return;
            if (answer.then == Then::close)
                return;
            if (answer.then == Then::hold) {
                char byte;
                while (ready(fd, POLLIN) && ::recv(fd, &byte, 1, 0) > 0) {
                }
                return;
            }
        }
    }
    void serve() {
        while (ready(_listener, POLLIN)) {
            const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            converse(fd);
            ::close(fd);
        }
    }

    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<qint64> _sent{0};
    std::mutex _mutex;
    std::deque<Answer> _answers;
    std::thread _thread;
};

// A peer that keeps its connections alive and answers every request with the same photo,
// but only once `batch` requests wait at once, so that that many connections are kept side
// by side; closeIdle() closes every connection it holds, as a server does with the ones
// idle past its keep-alive time.
class KeepAlivePeer {
public:
    explicit KeepAlivePeer(QByteArray body) : _body(std::move(body)) {
        const LoopbackListener listener = listenOnLoopback(16);
        _listener = listener.fd;
        _port = listener.port;
        _thread = std::thread([this] { serve(); });
    }
    ~KeepAlivePeer() {
        _stopping = true;
        _thread.join();
        for (const Client &client : _clients)
            ::close(client.fd);
        ::close(_listener);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/photo.jpg").arg(_port)); }
    void setBatch(int requests) { _batch = requests; }
    int accepted() const { return _accepted; }
    // Returns once every connection held is closed.
    void closeIdle() {
        std::unique_lock lock(_mutex);
        _closeRequested = true;
        _closed.wait(lock, [this] { return !_closeRequested; });
    }

private:
    struct Client {
        int fd;
        QByteArray head;
        bool waiting = false; // a whole request is in, not answered yet
    };
    void serve() {
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                  QByteArray::number(_body.size()) + "\r\n\r\n" + _body;
        while (!_stopping) {
            {
                std::lock_guard lock(_mutex);
                if (_closeRequested) {
                    for (const Client &client : _clients)
                        ::close(client.fd);
                    _clients.clear();
                    _closeRequested = false;
                    _closed.notify_all();
                }
            }
            std::vector<pollfd> fds{{_listener, POLLIN, 0}};
            for (const Client &client : _clients)
                fds.push_back({client.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    _clients.push_back({fd, {}});
                    ++_accepted;
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Client &client = _clients[i - 1];
                char buffer[4096];
                const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(client.fd);
                    client.fd = -1;
                    continue;
                }
                client.head.append(buffer, n);
                if (client.head.contains("\r\n\r\n")) {
                    client.head.clear();
                    client.waiting = true;
                }
            }
            std::erase_if(_clients, [](const Client &client) { return client.fd < 0; });
            const auto waiting = std::count_if(_clients.begin(), _clients.end(), [](const Client &c) { return c.waiting; });
            if (waiting >= _batch) {
                for (Client &client : _clients) {
                    if (client.waiting)
                        ::send(client.fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                    client.waiting = false;
                }
            }
        }
    }

    QByteArray _body;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _batch{1};
    std::atomic<int> _accepted{0};
    std::mutex _mutex;
    std::condition_variable _closed;
    bool _closeRequested = false;
    std::vector<Client> _clients; // the serving thread's own
    std::thread _thread;
};

class FileDownload : public TempHomeTest {
protected:
    void SetUp() override {
        jpeg = fake_cloud::jpeg(200, 150, 5);
        fake_cloud::Photo photo;
        photo.id = 1;
        photo.updatedAt = QStringLiteral("2024-05-01T12:00:00Z");
        photo.fileName = QStringLiteral("a.jpg");
        photo.bytes = jpeg;
        cloud.addPhoto(QStringLiteral("E"), photo);
    }
    QUrl image() const { return QUrl(cloud.url() + QStringLiteral("/images/E/a.jpg")); }
    QString target() const { return home.path() + QStringLiteral("/out.part"); }
    QByteArray written() const {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The kind of failure, or -1 when the download did not fail.
    int failure(FileDownloader &downloader, const QUrl &url, FileDownloadOptions options = {}) {
        return failureOf(downloader.download(url, target(), options));
    }
    int failureOf(QCoro::Task<FileDownloadResult> running) {
        try {
            await(std::move(running));
        } catch (const HttpClientError &e) {
            lastError = e.message();
            return e.kind();
        }
        return -1;
    }

    fake_cloud::FakeCloud cloud{true};
    FileDownloader downloads{4};
    QByteArray jpeg;
    QString lastError;
};

TEST_F(FileDownload, RedirectsToThisMachineOrPlainHttpAreRefusedAndConnectionsAreReused) {
    FileDownloadResult r = await(downloads.download(image(), target()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bytes, jpeg.size());
    EXPECT_EQ(r.contentType, "image/jpeg");
    EXPECT_EQ(written(), jpeg);

    // Where a photo's address may send the station: never back to this machine (its own web
    // API, say), to link-local addresses or over plain http. Nothing is asked of the target.
    const QString port = QString::number(cloud.port());
    struct Case {
        const char *what;
        QString location;
    };
    std::vector<Case> cases = {
        {"this machine over http", cloud.url() + QStringLiteral("/images/E/a.jpg")},
        {"this machine over https", QStringLiteral("https://127.0.0.1:%1/images/E/a.jpg").arg(port)},
        {"localhost", QStringLiteral("https://LocalHost:%1/images/E/a.jpg").arg(port)},
        {"IPv6 loopback", QStringLiteral("https://[::1]:%1/images/E/a.jpg").arg(port)},
        {"loopback written as IPv6", QStringLiteral("https://[::ffff:127.0.0.1]:%1/images/E/a.jpg").arg(port)},
        {"the unspecified address", QStringLiteral("https://0.0.0.0:%1/images/E/a.jpg").arg(port)},
        {"link-local", QStringLiteral("https://169.254.169.254/latest/meta-data")},
        {"another machine over http", QStringLiteral("http://photos.example.com/a.jpg")},
    };
    // A name that resolves to this machine is refused on the address it resolves to.
    const QHostInfo self = QHostInfo::fromName(QHostInfo::localHostName());
    if (!self.addresses().isEmpty() && self.addresses().first().isLoopback())
        cases.push_back({"this machine's name", QStringLiteral("https://%1:%2/images/E/a.jpg").arg(QHostInfo::localHostName(), port)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int asked = cloud.count("/images/E/a.jpg");
        cloud.setRouteFault(QStringLiteral("/images/E/moved.jpg"), {fake_cloud::Fault::redirect, 302, 0, 1, c.location.toStdString()});
        EXPECT_EQ(failure(downloads, QUrl(cloud.url() + QStringLiteral("/images/E/moved.jpg"))), HttpClientError::RedirectRefused)
            << lastError.toStdString();
        EXPECT_EQ(cloud.count("/images/E/a.jpg"), asked);
    }
    // A peer that serves its own photos is never followed elsewhere, not even to itself.
    FileDownloadOptions none;
    none.redirects = FileRedirects::none;
    cloud.setRouteFault(QStringLiteral("/images/E/moved.jpg"),
                        {fake_cloud::Fault::redirect, 302, 0, 1, cloud.url().toStdString() + "/images/E/a.jpg"});
    EXPECT_EQ(failure(downloads, QUrl(cloud.url() + QStringLiteral("/images/E/moved.jpg")), none),
              HttpClientError::RedirectRefused);

    // Another answer: its body comes back, the file stays empty.
    r = await(downloads.download(QUrl(cloud.url() + QStringLiteral("/images/E/none.jpg")), target()));
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.errorBody.contains("Not found"));
    EXPECT_TRUE(written().isEmpty());

    // The server drops its kept-alive connections after a second: the next download opens a
    // new one instead of failing on the dead one.
    QThread::msleep(1500);
    r = await(downloads.download(image(), target()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(written(), jpeg);
}

// Once a kept-alive connection turns out closed by the peer, the request goes again on a
// new connection, never on another kept one as old as it, and those are dropped.
TEST_F(FileDownload, ARetryAfterADeadKeptConnectionOpensANewOneAndDropsTheOthers) {
    KeepAlivePeer peer(jpeg);
    peer.setBatch(3);
    std::vector<QCoro::Task<FileDownloadResult>> running;
    for (int i = 0; i < 3; ++i)
        running.push_back(downloads.download(peer.url(), target() + QString::number(i)));
    for (QCoro::Task<FileDownloadResult> &download : running)
        EXPECT_EQ(await(std::move(download)).status, 200);
    ASSERT_EQ(peer.accepted(), 3); // three kept side by side

    peer.setBatch(1);
    peer.closeIdle();
    FileDownloadResult r = await(downloads.download(peer.url(), target()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(written(), jpeg);
    EXPECT_EQ(peer.accepted(), 4);
    // The new connection is kept; the two other dead ones went with the first.
    r = await(downloads.download(peer.url(), target()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(peer.accepted(), 4);
}

TEST_F(FileDownload, TimeLimitCancelCapAndCutBodies) {
    cloud.setImageFault(QStringLiteral("a.jpg"), {fake_cloud::Fault::delay, 0, 5000});
    FileDownloadOptions quick;
    quick.timeoutMs = 300;
    EXPECT_EQ(failure(downloads, image(), quick), HttpClientError::TimeOut);

    cloud.setImageFault(QStringLiteral("a.jpg"), {fake_cloud::Fault::delay, 0, 5000});
    auto owner = std::make_unique<QObject>();
    FileDownloadOptions cancellable;
    cancellable.cancelWith = owner.get();
    QCoro::Task<FileDownloadResult> running = downloads.download(image(), target(), cancellable);
    QThread::msleep(100);
    owner.reset();
    EXPECT_EQ(failureOf(std::move(running)), HttpClientError::Cancelled);

    FileDownloadOptions small;
    small.maxBodyBytes = 1000;
    EXPECT_EQ(failure(downloads, image(), small), HttpClientError::TooLarge);
    cloud.setImageFault(QStringLiteral("a.jpg"), {fake_cloud::Fault::truncate});
    EXPECT_EQ(failure(downloads, image()), HttpClientError::NoConnection);
    EXPECT_TRUE(lastError.contains(QStringLiteral("closed before the whole answer"))) << lastError.toStdString();
    EXPECT_EQ(failure(downloads, QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(freeLoopbackPort()))),
              HttpClientError::NoConnection);
    EXPECT_EQ(failure(downloads, QUrl(QStringLiteral("ftp://127.0.0.1/x"))), HttpClientError::NoConnection);
}

// The pace rule, on a clock of its own: nothing counts in the grace, then each window in turn
// must bring its bytes; a window that did not cuts the stream for good.
TEST(Pace, EachWindowAfterTheGraceMustBringItsBytes) {
    const pace::Rule rule{1000, 500, 1000}; // 1000 bytes a window of 1 s, after half a second
    struct Case {
        const char *what;
        std::vector<std::pair<qint64, qint64>> arrivals; // (ms, bytes)
        qint64 lookedAt;                                   // ms
        bool cut;
    };
    const Case cases[] = {
        {"silent through the grace and its first window", {}, 1499, false},
        {"silent until its first window ends", {}, 1500, true},
        {"all of it in the grace counts for nothing", {{100, 1'000'000}}, 1500, true},
        {"exactly enough in each window", {{500, 1000}, {1500, 1000}, {2500, 1000}}, 3500, false},
        {"a byte short in the second window", {{600, 1000}, {1600, 999}}, 2500, true},
        {"enough, then silent for a window", {{600, 5000}}, 2500, true},
        {"a window brought late is still short", {{600, 400}, {1700, 5000}}, 1800, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pace::Meter meter(rule, 0);
        for (const auto &[at, bytes] : c.arrivals)
            meter.add(bytes, at);
        EXPECT_EQ(meter.fellShort(c.lookedAt), c.cut);
    }
    pace::Meter meter(rule, 10'000);
    EXPECT_EQ(meter.nextCheckMs(), 11'500);
    meter.add(2000, 11'000);
    EXPECT_FALSE(meter.fellShort(11'600));
    EXPECT_EQ(meter.nextCheckMs(), 12'500);
    pace::Meter never(pace::Rule{0, 0, 1000}, 0);
    EXPECT_FALSE(never.fellShort(1'000'000)) << "a rule without a rate cuts nothing";
}

// A download with a pace has no whole-request limit: a peer sending steadily above the pace
// takes as long as it needs, while one trickling below it, or falling silent, is cut once its
// grace and a window are over.
TEST_F(FileDownload, WithAPaceOnlyAnAnswerSlowerThanThePaceIsCut) {
    FileDownloadOptions options;
    options.timeoutMs = 300; // not used with a pace
    options.pace = pace::Rule{4 * 1024, 500, 1000};
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    auto answer = [&](qsizetype pieces, qsizetype pieceBytes, int pauseMs, HostilePeer::Then then) {
        std::vector<QByteArray> parts{head + QByteArray::number(pieces * pieceBytes) + "\r\n\r\n"};
        for (qsizetype i = 0; i < pieces; ++i)
            parts.push_back(QByteArray(pieceBytes, 'p'));
        return HostilePeer::Answer{parts, {}, then, pauseMs};
    };
    // At about 160 KiB/s for 1.8 s, past the grace and the end of a window; beside it, one
    // trickling at 200 bytes a second and one silent after its head.
    HostilePeer steady, trickling, silent;
    steady.add(answer(36, 8 * 1024, 50, HostilePeer::Then::close));
    trickling.add(answer(100, 20, 100, HostilePeer::Then::close));
    silent.add({{head + "1000\r\n\r\n"}, {}, HostilePeer::Then::hold});
    QCoro::Task<FileDownloadResult> kept = downloads.download(steady.url(), target(), options);
    const QString trickled = home.path() + QStringLiteral("/trickled.part");
    QCoro::Task<FileDownloadResult> cut[] = {downloads.download(trickling.url(), trickled, options),
                                             downloads.download(silent.url(), trickled + QStringLiteral("2"), options)};
    const FileDownloadResult r = await(std::move(kept));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bytes, 36 * 8 * 1024);
    for (QCoro::Task<FileDownloadResult> &download : cut) {
        EXPECT_EQ(failureOf(std::move(download)), HttpClientError::TimeOut) << lastError.toStdString();
        EXPECT_TRUE(lastError.contains(QStringLiteral("fell below 4 KiB/s after its first 0.5 s"))) << lastError.toStdString();
    }
}

TEST(ForeignAddress, OnlyAddressesOfOtherMachinesAreForeign) {
    for (const char *address : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1", "0.0.0.0", "0.1.2.3", "::",
                                "169.254.169.254", "fe80::1", "fe80::1%1", "255.255.255.255"})
        EXPECT_FALSE(isForeignAddress(QHostAddress(QString::fromLatin1(address)))) << address;
    for (const QHostAddress &own : QNetworkInterface::allAddresses())
        EXPECT_FALSE(isForeignAddress(own)) << own.toString().toStdString();
    for (const char *address : {"192.0.2.10", "198.51.100.7", "2001:db8::5", "::ffff:203.0.113.9"}) {
        const QHostAddress other(QString::fromLatin1(address));
        if (!QNetworkInterface::allAddresses().contains(other)) {
            EXPECT_TRUE(isForeignAddress(other)) << address;
        }
    }
}

TEST_F(FileDownload, ChunkedAnswersArriveWholeHoweverThePeerSplitsThem) {
    // Every line of the framing (status, headers, chunk sizes with an extension, the CRLFs,
    // the trailer) cut at each of its bytes in turn, and once sent byte by byte.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5;name=\"a;b\"\r\nhello\r\n7\r\n photo!\r\n0\r\nX-Check: done\r\n\r\n";
    HostilePeer peer;
    std::vector<std::pair<QString, std::vector<QByteArray>>> cases;
    for (qsizetype at = 1; at < answer.size(); ++at)
        cases.push_back({QStringLiteral("cut after byte %1").arg(at), {answer.left(at), answer.mid(at)}});
    std::vector<QByteArray> bytes;
    for (const char c : answer)
        bytes.emplace_back(1, c);
    cases.push_back({QStringLiteral("byte by byte"), bytes});
    FileDownloadOptions options;
    options.timeoutMs = 20'000;
    for (const auto &[what, pieces] : cases) {
        SCOPED_TRACE(what.toStdString());
        peer.add({pieces});
        QFile::remove(target());
        try {
            const FileDownloadResult r = await(downloads.download(peer.url(), target(), options));
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.contentType, "image/jpeg");
            EXPECT_EQ(written(), "hello photo!");
        } catch (const HttpClientError &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

TEST_F(FileDownload, AnswersThatNeverEndOrStopShortEndInAFailure) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *what;
        HostilePeer::Answer answer;
        HttpClientError::Kind kind;
    };
    const Case cases[] = {
        // Chunks with long extensions as fast as the peer can send: only the deadline ends it.
        {"endless chunked body", {{head}, "1;" + QByteArray(200, 'x') + "\r\ny\r\n"}, HttpClientError::TimeOut},
        {"chunk size line without end", {{head + "1;"}, QByteArray(4096, 'x')}, HttpClientError::NoConnection},
        {"endless trailer", {{head + "0\r\n"}, "X-More: yes\r\n"}, HttpClientError::NoConnection},
        {"endless header", {{"HTTP/1.1 200 OK\r\n"}, "X-More: yes\r\n"}, HttpClientError::NoConnection},
        {"closed in a chunk", {{head + "10\r\nabc"}, {}, HostilePeer::Then::close}, HttpClientError::NoConnection},
        {"closed in a chunk size", {{head + "5\r\nhello\r\n1"}, {}, HostilePeer::Then::close}, HttpClientError::NoConnection},
        {"silent in a chunk", {{head + "10\r\nabc"}, {}, HostilePeer::Then::hold}, HttpClientError::TimeOut},
    };
    FileDownloadOptions options;
    options.timeoutMs = 1500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer peer;
        peer.add(c.answer);
        EXPECT_EQ(failure(downloads, peer.url(), options), c.kind) << lastError.toStdString();
    }

    // A cancel ends an endless answer too, whatever is still coming.
    HostilePeer peer;
    peer.add({{head}, "1;" + QByteArray(200, 'x') + "\r\ny\r\n"});
    auto owner = std::make_unique<QObject>();
    FileDownloadOptions cancellable;
    cancellable.cancelWith = owner.get();
    QCoro::Task<FileDownloadResult> running = downloads.download(peer.url(), target(), cancellable);
    waitUntil([&] { return peer.sent() >= 1'000'000; }, std::chrono::minutes(1));
    ASSERT_GE(peer.sent(), 1'000'000);
    owner.reset();
    EXPECT_EQ(failureOf(std::move(running)), HttpClientError::Cancelled);
}

// openssl s_server in -WWW mode serves the files of its folder over HTTP/1.0 and TLS.
class TlsServer {
public:
    TlsServer(const QString &folder, const QString &cert, const QString &key) : port(freeLoopbackPort()) {
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("openssl"), {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-WWW"),
                                                  QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                                                  QStringLiteral("-cert"), cert, QStringLiteral("-key"), key});
        for (int i = 0; i < 200; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            if (probe.waitForConnected(100))
                return;
            QThread::msleep(20);
        }
    }
    ~TlsServer() {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
    int port;
};

TEST_F(FileDownload, HttpsChecksTheCertificateAndItsName) {
    const QString dir = home.path();
    QProcess make;
    make.setWorkingDirectory(dir);
    make.start(QStringLiteral("openssl"),
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
    ASSERT_TRUE(make.waitForFinished(60'000));
    ASSERT_EQ(make.exitCode(), 0);
    {
        QFile file(dir + QStringLiteral("/photo.jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    TlsServer server(dir, dir + QStringLiteral("/cert.pem"), dir + QStringLiteral("/key.pem"));
    const QUrl byName(QStringLiteral("https://localhost:%1/photo.jpg").arg(server.port));

    // Not trusted by the system: refused.
    EXPECT_EQ(failure(downloads, byName), HttpClientError::NoConnection);
    EXPECT_TRUE(lastError.contains(QStringLiteral("certificate"))) << lastError.toStdString();

    // Trusted: the photo arrives whole (a body that ends with the connection).
    const QByteArray old = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", (dir + QStringLiteral("/cert.pem")).toLocal8Bit());
    {
        FileDownloader trusting(2);
        const FileDownloadResult r = await(trusting.download(byName, target()));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(written(), jpeg);
        // The right certificate for another name: refused.
        EXPECT_EQ(failure(trusting, QUrl(QStringLiteral("https://127.0.0.1:%1/photo.jpg").arg(server.port))),
                  HttpClientError::NoConnection);
    }
    if (old.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", old);
}

} // namespace
