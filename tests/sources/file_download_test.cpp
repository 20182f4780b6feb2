// Photo downloads straight to files: redirects, kept-alive connections the server closed,
// time limits, cancelling, the size cap, and https against a local TLS server (openssl
// s_server) with a certificate that is trusted, untrusted or for another name.
#include "fake_cloud.h"

#include "platform/file_download.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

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
        try {
            await(downloader.download(url, target(), options));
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

TEST_F(FileDownload, FollowsRedirectsOnlyToHttpsOrThisMachineAndReusesConnections) {
    FileDownloadResult r = await(downloads.download(image(), target()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bytes, jpeg.size());
    EXPECT_EQ(r.contentType, "image/jpeg");
    EXPECT_EQ(written(), jpeg);

    cloud.setRouteFault(QStringLiteral("/images/E/moved.jpg"),
                        {fake_cloud::Fault::redirect, 302, 0, 1, cloud.url().toStdString() + "/images/E/a.jpg"});
    QFile::remove(target());
    r = await(downloads.download(QUrl(cloud.url() + QStringLiteral("/images/E/moved.jpg")), target()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(written(), jpeg);
    cloud.setRouteFault(QStringLiteral("/images/E/away.jpg"),
                        {fake_cloud::Fault::redirect, 301, 0, 1, "http://photos.example.com/a.jpg"});
    EXPECT_EQ(failure(downloads, QUrl(cloud.url() + QStringLiteral("/images/E/away.jpg"))), HttpClientError::RedirectRefused);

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
    try {
        await(std::move(running));
        ADD_FAILURE() << "not cancelled";
    } catch (const HttpClientError &e) {
        EXPECT_EQ(e.kind(), HttpClientError::Cancelled);
    }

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
