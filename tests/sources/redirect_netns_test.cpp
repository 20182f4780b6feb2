// Photo redirects that are followed: the test makes a network namespace for itself with a
// second machine beside it (a namespace of its own behind a veth pair, serving https with
// openssl s_server and a certificate made for its address). A photo address on loopback that
// moves to that machine is followed; one that moves back to this machine, over plain http,
// or from a source that follows none, is not. Nothing here reaches a real network.
#include "fake_cloud.h"

#include "platform/file_download.h"

#include "support/event_wait.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const QString kNear = QStringLiteral("10.88.0.1"); // this machine's end of the pair
const QString kFar = QStringLiteral("10.88.0.2");
constexpr int kFarPort = 8443;

bool run(const QString &program, const QStringList &args, const QString &folder = {}) {
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// "net:[<inode>]": which network namespace a process is in.
QString netnsOf(qint64 pid) {
    char target[128] = {};
    const QByteArray link = QStringLiteral("/proc/%1/ns/net").arg(pid).toLatin1();
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromLatin1(target, n) : QString();
}

class RedirectAcrossMachines : public TempHomeTest {
protected:
    void SetUp() override {
        // This process gets a fresh network namespace of its own (each test runs in a
        // process of its own).
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
        ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("vr0"), QStringLiteral("type"),
                                               QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("vr1")}));
        ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), kNear + QStringLiteral("/24"),
                                               QStringLiteral("dev"), QStringLiteral("vr0")}));
        ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("vr0"), QStringLiteral("up")}));

        const QString folder = dir.path();
        ASSERT_TRUE(run(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                         QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=") + kFar, QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:") + kFar},
                        folder));
        jpeg = fake_cloud::jpeg(120, 80, 9);
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("photo.jpg")), jpeg));

        // The other machine: a namespace of its own that takes the far end of the pair.
        far.setWorkingDirectory(folder);
        far.setProcessChannelMode(QProcess::ForwardedChannels);
        far.start(QStringLiteral("unshare"),
                  {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("while ! ip link show vr1 >/dev/null 2>&1; do sleep 0.05; done; "
                                  "ip addr add %1/24 dev vr1 && ip link set vr1 up && ip link set lo up && "
                                  "exec openssl s_server -quiet -WWW -accept %1:%2 -cert cert.pem -key key.pem")
                       .arg(kFar)
                       .arg(kFarPort)});
        ASSERT_TRUE(far.waitForStarted());
        const QString ours = netnsOf(QCoreApplication::applicationPid());
        ASSERT_FALSE(ours.isEmpty());
        ASSERT_TRUE(waitUntil([&] {
            const QString theirs = netnsOf(far.processId());
            return far.state() != QProcess::Running || (!theirs.isEmpty() && theirs != ours);
        }, 60s));
        ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("vr1"), QStringLiteral("netns"),
                                               QString::number(far.processId())}));
        ASSERT_TRUE(waitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(kFar, kFarPort);
            return probe.waitForConnected(200) || far.state() != QProcess::Running;
        }, 60s));
        ASSERT_EQ(far.state(), QProcess::Running);

        // The downloader reads OpenSSL's default certificate file when it is made.
        qputenv("SSL_CERT_FILE", dir.filePath(QStringLiteral("cert.pem")).toLocal8Bit());
        downloads = std::make_unique<FileDownloader>(2);
        cloud = std::make_unique<fake_cloud::FakeCloud>(true);
    }
    void TearDown() override {
        downloads.reset();
        cloud.reset();
        far.kill();
        far.waitForFinished();
        qunsetenv("SSL_CERT_FILE");
    }

    // Downloads a loopback address that answers with a redirect to location; the failure's
    // kind, or -1 with the file's bytes in `got`.
    int fetchMoved(const QString &location, FileRedirects redirects = FileRedirects::publicHttps) {
        cloud->setRouteFault(QStringLiteral("/images/E/moved.jpg"), {fake_cloud::Fault::redirect, 302, 0, 1, location.toStdString()});
        FileDownloadOptions options;
        options.redirects = redirects;
        const QString target = dir.filePath(QStringLiteral("out.part"));
        QFile::remove(target);
        try {
            const FileDownloadResult r = await(downloads->download(QUrl(cloud->url() + QStringLiteral("/images/E/moved.jpg")), target, options));
            got = readFile(target);
            return r.status == 200 ? -1 : -2;
        } catch (const HttpClientError &e) {
            error = e.message();
            return e.kind();
        }
    }

    QTemporaryDir dir;
    QProcess far;
    QByteArray jpeg;
    std::unique_ptr<FileDownloader> downloads;
    std::unique_ptr<fake_cloud::FakeCloud> cloud;
    QByteArray got;
    QString error;
};

} // namespace

TEST_F(RedirectAcrossMachines, OnlyHttpsToAnotherMachineIsFollowedAndOnlyWhereTheSourceAllows) {
    const QString farPhoto = QStringLiteral("https://%1:%2/photo.jpg").arg(kFar).arg(kFarPort);
    EXPECT_EQ(fetchMoved(farPhoto), -1) << error.toStdString();
    EXPECT_EQ(got, jpeg);

    struct Case {
        const char *what;
        QString location;
        FileRedirects redirects;
    };
    const Case refused[] = {
        {"a source that follows none", farPhoto, FileRedirects::none},
        {"plain http to the other machine", QStringLiteral("http://%1:%2/photo.jpg").arg(kFar).arg(kFarPort), FileRedirects::publicHttps},
        {"this machine's own address", QStringLiteral("https://%1:%2/photo.jpg").arg(kNear).arg(kFarPort), FileRedirects::publicHttps},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fetchMoved(c.location, c.redirects), HttpClientError::RedirectRefused) << error.toStdString();
    }
}
