// Real IPP clients against the service: ipptool (cups-ipp-utils) with its shipped tests
// and ours (see support/ipptool_runner.h for what a passing check is), and curl for bytes
// no IPP client would send.
#include "ipp/ipp_codec.h"
#include "support/ipptool_runner.h"
#include "support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

using testing_support::binPath;
using testing_support::expectIpptoolPasses;
using testing_support::IpptoolReport;
using testing_support::IpptoolVersion;
using testing_support::runIpptool;
using testing_support::sourcePath;

namespace {

// Runs the ipp_test_server binary for the life of the object and learns its port from the
// "LISTENING <port>" line on standard output. port() stays 0 if the process does not start within
// 5 s, or if a read waits 5 s with no complete line, so tests assert it is non-zero before going
// on.
class TestServer {
public:
    explicit TestServer(const QStringList &args = {}) {
        _process.setProgram(binPath("ipp_test_server"));
        _process.setArguments(args);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        // Standard error is discarded, so only standard output is read; it carries the port line
        // and the JOB lines.
        _process.setStandardErrorFile(QProcess::nullDevice());
        _process.start();
        if (!_process.waitForStarted(5000))
            return;
        while (_process.waitForReadyRead(5000)) {
            _output += _process.readAllStandardOutput();
            const qsizetype at = _output.indexOf("LISTENING ");
            // The port is parsed only once the newline after "LISTENING " has arrived, so a number
            // split across reads is never taken half-read.
            if (at >= 0 && _output.indexOf('\n', at) > at) {
                // 10 is the length of "LISTENING ", and the text from there up to the newline
                // becomes the port.
                _port = quint16(_output.mid(at + 10, _output.indexOf('\n', at) - at - 10).toUInt());
                break;
            }
        }
    }
    // Terminates the server first and kills it only if it has not exited within 5 s, then waits
    // once more for it to finish.
    ~TestServer() {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }
    quint16 port() const { return _port; }
    QString uri(const QString &key = QStringLiteral("1-normal")) const {
        return QStringLiteral("ipp://127.0.0.1:%1/ipp/print/%2").arg(_port).arg(key);
    }
    // "JOB ..." lines the job callback printed so far.
    QStringList jobs() {
        // _output keeps every byte read since start, so each call returns all JOB lines so far,
        // not only new ones. The 50 ms wait lets output already on its way arrive.
        _process.waitForReadyRead(50);
        _output += _process.readAllStandardOutput();
        QStringList lines;
        for (const QByteArray &line : _output.split('\n'))
            if (line.startsWith("JOB "))
                lines << QString::fromUtf8(line);
        return lines;
    }

private:
    QProcess _process;
    QByteArray _output;
    quint16 _port = 0;
};

// Sends body as raw POST data through curl's standard input (@-) and returns only the response
// body. The HTTP status is not looked at; a failure or timeout gives an empty or short result,
// which the caller's size check catches.
QByteArray curlPost(quint16 port, const QByteArray &body, const QString &path = QStringLiteral("/ipp/print/1-normal")) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"), QStringLiteral("-H"),
                QStringLiteral("Content-Type: application/ipp"), QStringLiteral("--data-binary"), QStringLiteral("@-"),
                QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    curl.waitForStarted();
    curl.write(body);
    curl.closeWriteChannel();
    curl.waitForFinished(15'000);
    return curl.readAllStandardOutput();
}

} // namespace

// CUPS' shipped tests that ask only for what the service offers.
struct ShippedCase {
    const char *test;
    const char *document;
    // checks is how many ipptool checks the run must pass. document is null for tests that send no
    // file.
    std::size_t checks;
};
// Four of these runs create jobs: the two print-job runs, print-job-gzip and create-job. That is
// why the first test expects four JOB lines, ids 1 to 4, in this order.
const ShippedCase kShippedTestsThatFit[] = {
    {"print-job.test", "photo-60x40.jpg", 1},      {"print-job.test", "photo-60x40.png", 1},
    {"print-job-gzip.test", "photo-60x40.jpg", 1}, {"create-job.test", "photo-60x40.png", 2},
    {"validate-job.test", "photo-60x40.jpg", 1},   {"get-jobs.test", nullptr, 1},
};

TEST(IppWithIpptool, ShippedTestsThatFit) {
    TestServer server;
    ASSERT_NE(server.port(), 0);
    for (const ShippedCase &c : kShippedTestsThatFit)
        expectIpptoolPasses(runIpptool(server.uri(), c.test, c.document ? c.document : QString()), c.checks, c.test);

    const QStringList jobs = server.jobs();
    ASSERT_EQ(jobs.size(), 4);
    // ffd8 is the JPEG start-of-image marker, so the job saw the document's first bytes as sent.
    EXPECT_TRUE(jobs[0].contains("key=1-normal id=1 format=image/jpeg compression=none copies=1 bytes=849 head=ffd8"))
        << jobs[0].toStdString();
    EXPECT_TRUE(jobs[1].contains("id=2 format=image/png")) << jobs[1].toStdString();
    // the document reaches the job still compressed, with its compression named
    EXPECT_TRUE(jobs[2].contains("id=3 format=image/jpeg compression=gzip copies=1")) << jobs[2].toStdString();
    EXPECT_TRUE(jobs[2].contains("head=1f8b")) << jobs[2].toStdString();
    EXPECT_TRUE(jobs[3].contains("id=4 format=image/png")) << jobs[3].toStdString();
}

// Asked in 1.1, ipptool finds nothing at all to complain about in any answer (the
// status-message's value tag included): no complaint is left out.
TEST(IppWithIpptool, ShippedTestsAskedInVersion11PassWithNothingLeftOut) {
    // --jobs hold keeps jobs processing, so the closing cancel-current-job run finds a job that
    // the shipped tests just made.
    TestServer server({QStringLiteral("--jobs"), QStringLiteral("hold")});
    ASSERT_NE(server.port(), 0);
    for (const ShippedCase &c : kShippedTestsThatFit)
        expectIpptoolPasses(runIpptool(server.uri(), c.test, c.document ? c.document : QString(), IpptoolReport::Plist,
                                       IpptoolVersion::v1_1),
                            c.checks, c.test);
    expectIpptoolPasses(runIpptool(server.uri(), "cancel-current-job.test", {}, IpptoolReport::Plist, IpptoolVersion::v1_1),
                        2, "cancel-current-job.test");
}

TEST(IppWithIpptool, CancelCurrentJob) {
    // jobs stay processing, so the newest one can be canceled
    TestServer server({QStringLiteral("--jobs"), QStringLiteral("hold")});
    ASSERT_NE(server.port(), 0);
    expectIpptoolPasses(runIpptool(server.uri(), "print-job.test", "photo-60x40.jpg"), 1, "print-job.test");
    expectIpptoolPasses(runIpptool(server.uri(), "cancel-current-job.test"), 2, "cancel-current-job.test");
}

TEST(IppWithIpptool, ShippedTestsThatAskForMoreThanTheServiceOffers) {
    TestServer server;
    ASSERT_NE(server.port(), 0);
    // no printer-location or printer-more-info in the attribute table
    auto checks = runIpptool(server.uri(), "get-printer-attributes.test");
    ASSERT_EQ(checks.size(), 1u);
    // Only these two attributes may be missing. Any other complaint would change the list and fail
    // the comparison.
    EXPECT_EQ(checks[0].errors, (QStringList{"EXPECTED: printer-location", "EXPECTED: printer-more-info"}));
    // jobs are found by "job-id" only, not by "job-uri"
    checks = runIpptool(server.uri(), "get-job-attributes.test");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].status, "client-error-not-found");
}

TEST(IppWithIpptool, OurTests) {
    {
        TestServer server({QStringLiteral("--jobs"), QStringLiteral("hold")});
        ASSERT_NE(server.port(), 0);
        expectIpptoolPasses(runIpptool(server.uri(), "velloway-printer-attributes.test"), 2, "printer attributes");
        expectIpptoolPasses(runIpptool(server.uri(), "velloway-jobs.test", "photo-60x40.png"), 9, "jobs");
        expectIpptoolPasses(runIpptool(server.uri(), "velloway-errors.test", "photo-60x40.jpg"), 9, "errors");
        const QStringList jobs = server.jobs();
        // Of the three velloway runs, two left JOB lines. The first shows copies=2 and
        // name=velloway-print.
        ASSERT_EQ(jobs.size(), 2);
        EXPECT_TRUE(jobs[0].contains("copies=2")) << jobs[0].toStdString();
        EXPECT_TRUE(jobs[0].contains("name=velloway-print")) << jobs[0].toStdString();
        EXPECT_TRUE(jobs[1].contains("id=2 format=image/png")) << jobs[1].toStdString();
    }
    {
        // the strip printer's media, and a printer of another key
        TestServer server;
        // The same printer-attributes file run against key 9-strip still gives two checks, with
        // media-default among the first one's errors.
        auto checks = runIpptool(server.uri("9-strip"), "velloway-printer-attributes.test");
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_TRUE(checks[0].errors.join(" ").contains("media-default")) << checks[0].errors.join(" | ").toStdString();
    }
}

TEST(IppWithIpptool, TextsWithALanguage) {
    TestServer server({QStringLiteral("--jobs"), QStringLiteral("hold")});
    ASSERT_NE(server.port(), 0);
    // Each check names the status it expects (successful-ok, then client-error-bad-request
    // for the integer job-name); ipptool passes it only when the answer had it.
    const auto checks = runIpptool(server.uri(), "velloway-languages.test", "photo-60x40.jpg", IpptoolReport::Text);
    // 4 is the number of checks in the languages file that must pass.
    expectIpptoolPasses(checks, 4, "languages");
    const QStringList jobs = server.jobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs[0].contains("name=velloway-language")) << jobs[0].toStdString();
}

TEST(IppWithCurl, BytesNoIppClientSends) {
    TestServer server;
    ASSERT_NE(server.port(), 0);
    IppMessage getAttributes;
    getAttributes.code = 0x000B;
    getAttributes.requestId = 77;
    getAttributes.groups.push_back({IppTag::operationAttributes,
                                    {IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"),
                                     IppAttribute::of("attributes-natural-language", IppTag::naturalLanguage, "en")}});
    // A valid request with operation code 0x000B and request id 77, carrying a charset and a
    // natural-language attribute; each case below alters it or sends it to another path.
    const QByteArray good = IppCodec::encode(getAttributes);

    struct Case {
        const char *label;
        QByteArray body;
        QString path;
        int status;
        int32_t requestId;
    };
    QByteArray version3 = good;
    // The first byte is the major version, so this claims version 3.0 while the rest stays valid.
    version3[0] = 3;
    QByteArray manyGroups = good;
    manyGroups.insert(manyGroups.size() - 1, QByteArray(64, '\x02')); // 65 groups in all
    // 0x0503 is version not supported, 0x0400 bad request, 0x0406 not found and 0x0000
    // successful-ok. Dropping 6 bytes removes the end tag, the "en" value with its length, and the
    // last byte of the final name, so that name's declared length runs past the end. The answer's
    // request id is 0 for the 5-byte body and for the unknown printer, and 77 otherwise.
    const Case cases[] = {
        {"version 3.0", version3, "/ipp/print/1-normal", 0x0503, 77},
        {"too short", good.left(5), "/ipp/print/1-normal", 0x0400, 0},
        {"header only", good.left(8), "/ipp/print/1-normal", 0x0400, 77},
        {"truncated attribute", good.left(good.size() - 6), "/ipp/print/1-normal", 0x0400, 77},
        {"65 groups", manyGroups, "/ipp/print/1-normal", 0x0400, 77},
        {"unknown printer", good, "/ipp/print/nope", 0x0406, 0},
        {"legacy path", good, "/", 0x0000, 77},
    };
    for (const Case &c : cases) {
        const QByteArray answer = curlPost(server.port(), c.body, c.path);
        // An IPP answer needs at least its 8-byte header; anything shorter would make decode
        // throw.
        ASSERT_GE(answer.size(), 8) << c.label;
        const IppMessage m = IppCodec::decode(answer);
        EXPECT_EQ(m.code, c.status) << c.label;
        EXPECT_EQ(m.requestId, c.requestId) << c.label;
        // Whatever version the request claimed, 3.0 included, the answer is written as version
        // 1.1.
        EXPECT_EQ(m.versionMajor, 1) << c.label;
        EXPECT_EQ(m.versionMinor, 1) << c.label;
    }
}
