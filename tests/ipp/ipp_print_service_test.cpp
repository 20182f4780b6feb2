// The IPP pipeline stage and its operations: requests built in memory for the rules of
// each operation, and a real HTTP server with raw sockets for the load and size limits.
#include "ipp/ipp_print_service.h"

#include "platform/clock.h"
#include "platform/http_server.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <random>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::LogCapture;
using testing_support::waitUntil;

namespace {

const QByteArray kJpeg = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000FFD9");

IppAttribute op(std::string name, int tag, IppValue value) { return IppAttribute::of(std::move(name), tag, std::move(value)); }

IppMessage ippRequest(int code, std::vector<IppAttribute> opAttrs = {}, std::vector<IppAttribute> jobAttrs = {},
                      std::optional<QByteArray> data = std::nullopt, int major = 1, int minor = 1) {
    IppMessage m;
    m.versionMajor = major;
    m.versionMinor = minor;
    m.code = code;
    m.requestId = 4242;
    std::vector<IppAttribute> ops{op("attributes-charset", IppTag::charset, "utf-8"),
                                  op("attributes-natural-language", IppTag::naturalLanguage, "en")};
    for (IppAttribute &a : opAttrs)
        ops.push_back(std::move(a));
    m.groups.push_back({IppTag::operationAttributes, std::move(ops)});
    if (!jobAttrs.empty())
        m.groups.push_back({IppTag::jobAttributes, std::move(jobAttrs)});
    m.data = std::move(data);
    return m;
}

const IppAttributeGroup *group(const IppMessage &m, int tag) {
    for (const IppAttributeGroup &g : m.groups)
        if (g.tag == tag)
            return &g;
    return nullptr;
}

const IppAttribute *attr(const IppAttributeGroup *g, std::string_view name) {
    if (!g)
        return nullptr;
    for (const IppAttribute &a : g->attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

std::vector<std::string> names(const IppAttributeGroup *g) {
    std::vector<std::string> out;
    if (g)
        for (const IppAttribute &a : g->attributes)
            out.push_back(a.name);
    return out;
}

struct Answer {
    http::Response http;
    IppMessage ipp;
    // The text of "status-message", which goes as textWithoutLanguage: its language is
    // the answer's attributes-natural-language.
    std::string statusMessage() const {
        const IppAttribute *a = attr(group(ipp, IppTag::operationAttributes), "status-message");
        if (!a)
            return std::string();
        if (a->tag != IppTag::text)
            return "(status-message sent with tag " + std::to_string(a->tag) + ")";
        return std::get<std::string>(a->values[0]);
    }
};

struct Received {
    std::shared_ptr<IppJob> job;
    std::optional<IppServiceTarget> target;
    int stateWhenCalled = 0;
};

class IppServiceTest : public ::testing::Test {
protected:
    IppServiceTest() {
        targets = {
            {"1-normal", std::make_shared<IppPrinter>("P \u2013 4x6 Normal", "ipp://h.local:8080/ipp/print/1-normal", 101.6, 152.4), nullptr},
            {"9-strip", std::make_shared<IppPrinter>("P \u2013 2x6 Strip", "ipp://h.local:8080/ipp/print/9-strip", 50.8, 152.4), nullptr},
        };
        handler = http::Pipeline()
                      .add(ippMiddleware(
                          [this] {
                              if (targetsFail)
                                  throw std::runtime_error("registry unavailable");
                              return targets;
                          },
                          [this](std::shared_ptr<IppJob> job, std::optional<IppServiceTarget> target) {
                              received.push_back({job, target, job->state});
                              if (onJob)
                                  onJob(*job);
                              return intake;
                          }))
                      .handler([](http::Request &) -> QCoro::Task<http::Response> { co_return http::Response(299); });
    }

    http::Response postRaw(const QByteArray &body, const QByteArray &path = "/ipp/print/1-normal",
                           const QByteArray &contentType = "application/ipp", const QByteArray &method = "POST",
                           const QHostAddress &peer = {}) {
        http::HeaderList headers;
        if (!contentType.isEmpty())
            headers.emplace_back("Content-Type", contentType);
        http::Request request(method, path, std::move(headers), body, peer);
        return await(handler(request));
    }

    Answer post(const IppMessage &message, const QByteArray &path = "/ipp/print/1-normal",
                const QHostAddress &peer = {}) {
        http::Response r = postRaw(IppCodec::encode(message), path, "application/ipp", "POST", peer);
        EXPECT_EQ(r.status(), 200);
        EXPECT_EQ(r.header("content-type").value_or(""), "application/ipp");
        EXPECT_EQ(r.header("content-length").value_or(""), QByteArray::number(r.body().size()));
        return Answer{r, IppCodec::decode(r.body())};
    }

    IppPrinter &printer(int i = 0) { return *targets[std::size_t(i)].printer; }

    std::vector<IppServiceTarget> targets;
    http::Handler handler;
    std::vector<Received> received;
    std::function<void(IppJob &)> onJob;
    IppJobIntake intake = IppJobIntake::taken; // what the callback answers
    bool targetsFail = false;                  // the registry's entries throw
    LogCapture log;
};

} // namespace

TEST_F(IppServiceTest, OtherRequestsPassThrough) {
    EXPECT_EQ(postRaw({}, "/ipp/print/1-normal", "application/ipp", "GET").status(), 299);
    EXPECT_EQ(postRaw(IppCodec::encode(ippRequest(0x000B)), "/ipp/print/1-normal", "text/plain").status(), 299);
    EXPECT_EQ(postRaw(IppCodec::encode(ippRequest(0x000B)), "/ipp/print/1-normal", "").status(), 299);
    EXPECT_FALSE(log.contains("[IPP] Received"));
}

TEST_F(IppServiceTest, PrinterChoiceByPath) {
    // keyed: that printer, the target handed to the callback
    Answer a = post(ippRequest(0x0002, {}, {}, kJpeg), "/ipp/print/9-strip");
    EXPECT_EQ(a.ipp.code, 0);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].target);
    EXPECT_EQ(received[0].target->key, "9-strip");
    EXPECT_EQ(printer(1).jobs.size(), 1u);
    EXPECT_TRUE(log.contains("[IPP] Received POST /ipp/print/9-strip"));
    EXPECT_TRUE(log.contains("[IPP] Operation: 0x2 (request #4242) [9-strip]"));

    // legacy: "/" and the bare prefix reach the first printer, no target
    for (const QByteArray &path : {QByteArray("/"), QByteArray("/ipp/print/"), QByteArray("/printers/x")}) {
        received.clear();
        log.clear();
        post(ippRequest(0x0002, {}, {}, kJpeg), path);
        ASSERT_EQ(received.size(), 1u) << path.constData();
        EXPECT_FALSE(received[0].target);
        EXPECT_TRUE(log.contains(" [legacy]")) << path.constData();
    }
    EXPECT_EQ(printer(0).jobs.size(), 3u);

    // an unknown key: not found, request id 0, nothing decoded
    Answer missing = post(ippRequest(0x000B), "/ipp/print/7-normal");
    EXPECT_EQ(missing.ipp.code, IppStatus::clientErrorNotFound);
    EXPECT_EQ(missing.ipp.requestId, 0);
    EXPECT_EQ(missing.statusMessage(), "client-error-not-found");
    EXPECT_TRUE(log.contains("[IPP] No virtual printer for path ID: 7-normal"));

    targets.clear();
    Answer none = post(ippRequest(0x000B), "/");
    EXPECT_EQ(none.ipp.code, IppStatus::serverErrorNotAcceptingJobs);
    EXPECT_EQ(none.ipp.requestId, 0);
    EXPECT_TRUE(log.contains("[IPP] No virtual printers registered"));
    EXPECT_EQ(ippRequestsInFlight(), 0);
}

TEST_F(IppServiceTest, ShortUndecodableAndOversizedBodies) {
    Answer a{postRaw(QByteArray::fromHex("0101000B00")), {}};
    a.ipp = IppCodec::decode(a.http.body());
    EXPECT_EQ(a.ipp.code, IppStatus::clientErrorBadRequest);
    EXPECT_EQ(a.ipp.requestId, 0);
    EXPECT_EQ(a.ipp.versionMajor, 1);
    EXPECT_EQ(a.ipp.versionMinor, 1);
    EXPECT_TRUE(log.contains("[IPP] Request body too short (5 bytes)"));

    // 20 bytes whose attribute runs past the end: bad request carrying the body's id
    const QByteArray broken = QByteArray::fromHex("0101000B0000ABCD01470012617474726962757465732d") + "xx";
    ASSERT_EQ(broken.size(), 25);
    Answer b{postRaw(broken.left(20)), {}};
    b.ipp = IppCodec::decode(b.http.body());
    EXPECT_EQ(b.ipp.code, IppStatus::clientErrorBadRequest);
    EXPECT_EQ(b.ipp.requestId, 0xABCD);
    EXPECT_TRUE(log.contains("[IPP] Failed to decode IPP request: "));

    // bad UTF-8 is a decode failure too
    Answer c{postRaw(QByteArray::fromHex("010100020000000101410001ff000178") + QByteArray::fromHex("03")), {}};
    EXPECT_EQ(IppCodec::decode(c.http.body()).code, IppStatus::clientErrorBadRequest);

    // 50 MiB of a document is read and decoded; one byte more is refused
    const QByteArray head = IppCodec::encode(ippRequest(0x0002));
    QByteArray exact = head + QByteArray(kIppMaxBodyBytes - head.size(), 'x');
    ASSERT_EQ(exact.size(), kIppMaxBodyBytes);
    EXPECT_EQ(IppCodec::decode(postRaw(exact).body()).code, IppStatus::successfulOk);
    exact.append('x');
    const IppMessage tooLarge = IppCodec::decode(postRaw(exact).body());
    EXPECT_EQ(tooLarge.code, IppStatus::clientErrorRequestEntityTooLarge);
    EXPECT_EQ(tooLarge.requestId, 0);
    EXPECT_TRUE(log.contains("[IPP] Request body too large (>50 MB)"));
    EXPECT_EQ(ippRequestsInFlight(), 0);
}

TEST_F(IppServiceTest, Versions) {
    Answer v3 = post(ippRequest(0x000B, {}, {}, std::nullopt, 3, 0));
    EXPECT_EQ(v3.ipp.code, IppStatus::serverErrorVersionNotSupported);
    EXPECT_EQ(v3.ipp.versionMajor, 1);
    EXPECT_EQ(v3.ipp.versionMinor, 1);
    EXPECT_EQ(v3.ipp.requestId, 4242);
    EXPECT_EQ(v3.statusMessage(), "server-error-version-not-supported");

    Answer v25 = post(ippRequest(0x000B, {}, {}, std::nullopt, 2, 5));
    EXPECT_EQ(v25.ipp.code, 0);
    EXPECT_EQ(v25.ipp.versionMajor, 1);
    EXPECT_EQ(v25.ipp.versionMinor, 1);

    // unsupported operations answer in the request's own version
    for (int code : {0x0003, 0x0007, 0x0010, 0x4001}) {
        log.clear();
        Answer u = post(ippRequest(code, {}, {}, std::nullopt, 2, 0));
        EXPECT_EQ(u.ipp.code, IppStatus::serverErrorOperationNotSupported) << code;
        EXPECT_EQ(u.ipp.versionMajor, 2);
        EXPECT_EQ(u.ipp.versionMinor, 0);
        EXPECT_EQ(u.statusMessage(), "server-error-operation-not-supported");
        EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Unsupported operation: 0x%1").arg(code, 0, 16)));
    }
}

TEST_F(IppServiceTest, PrintJob) {
    Answer empty = post(ippRequest(0x0002));
    EXPECT_EQ(empty.ipp.code, IppStatus::clientErrorBadRequest);
    EXPECT_TRUE(printer().jobs.empty());
    EXPECT_TRUE(log.contains("[IppOperations] Error: client-error-bad-request"));

    Answer a = post(ippRequest(0x0002, {op("job-name", IppTag::name, "IMG_1.jpg"), op("document-format", IppTag::mimeMediaType, "image/jpeg")},
                               {op("copies", IppTag::integer, int32_t(2))}, kJpeg));
    EXPECT_EQ(a.ipp.code, 0);
    EXPECT_EQ(a.ipp.versionMajor, 1);
    EXPECT_EQ(a.ipp.requestId, 4242);
    EXPECT_EQ(a.statusMessage(), "successful-ok");
    const IppAttributeGroup *job = group(a.ipp, IppTag::jobAttributes);
    EXPECT_EQ(names(job), (std::vector<std::string>{"job-id", "job-uri", "job-state"}));
    EXPECT_EQ(attr(job, "job-id")->values[0], IppValue(int32_t(1)));
    EXPECT_EQ(attr(job, "job-uri")->values[0], IppValue("ipp://h.local:8080/ipp/print/1-normal/1"));
    EXPECT_EQ(attr(job, "job-state")->values[0], IppValue(int32_t(5)));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].stateWhenCalled, IppJobState::processing);
    EXPECT_EQ(received[0].job->documentData, kJpeg);
    EXPECT_EQ(received[0].job->copies, 2);
    EXPECT_EQ(received[0].job->jobName, "IMG_1.jpg");

    // a callback that aborts before its first wait shows in the answer
    onJob = [](IppJob &j) { j.abort(); };
    Answer aborted = post(ippRequest(0x0002, {}, {}, kJpeg));
    EXPECT_EQ(attr(group(aborted.ipp, IppTag::jobAttributes), "job-state")->values[0], IppValue(int32_t(8)));
    EXPECT_EQ(attr(group(aborted.ipp, IppTag::jobAttributes), "job-id")->values[0], IppValue(int32_t(2)));

    // a callback that throws does not reach the answer
    onJob = [](IppJob &) { throw std::runtime_error("boom"); };
    EXPECT_EQ(post(ippRequest(0x0002, {}, {}, kJpeg)).ipp.code, 0);
    EXPECT_TRUE(log.contains("[IPP] Job #3 handler failed: boom"));
}

TEST_F(IppServiceTest, CopiesOutsideOneToNineHundredNinetyNineAreRefused) {
    for (int code : {0x0002, 0x0004, 0x0005}) {
        for (int32_t copies : {0, -1, 1000, 1'000'000}) {
            Answer a = post(ippRequest(code, {}, {op("copies", IppTag::integer, copies)}, kJpeg));
            EXPECT_EQ(a.ipp.code, IppStatus::clientErrorAttributesOrValuesNotSupported) << code << " " << copies;
            const IppAttribute *c = attr(group(a.ipp, IppTag::unsupportedAttributes), "copies");
            ASSERT_TRUE(c);
            EXPECT_EQ(c->tag, IppTag::integer);
            EXPECT_EQ(c->values[0], IppValue(copies));
        }
        for (int32_t copies : {1, 999})
            EXPECT_EQ(post(ippRequest(code, {}, {op("copies", IppTag::integer, copies)}, kJpeg)).ipp.code, 0);
    }
    EXPECT_EQ(printer().jobs.size(), 4u); // the accepted Print-Jobs and Create-Jobs only
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(IppServiceTest, ValidateJobMakesNoJob) {
    Answer a = post(ippRequest(0x0004, {op("document-format", IppTag::mimeMediaType, "application/pdf")}, {}, kJpeg));
    EXPECT_EQ(a.ipp.code, 0);
    EXPECT_EQ(a.ipp.groups.size(), 1u);
    EXPECT_TRUE(printer().jobs.empty());
    EXPECT_TRUE(received.empty());
}

TEST_F(IppServiceTest, CreateJobThenSendDocument) {
    Answer created = post(ippRequest(0x0005, {op("document-format", IppTag::mimeMediaType, "application/octet-stream")}));
    const IppAttributeGroup *job = group(created.ipp, IppTag::jobAttributes);
    EXPECT_EQ(attr(job, "job-state")->values[0], IppValue(int32_t(3)));
    const int32_t id = std::get<int32_t>(attr(job, "job-id")->values[0]);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("[IppOperations] Create-Job: job #%1 created (awaiting document)").arg(id)));
    // no document yet: the processing time has no value
    EXPECT_EQ(printer().getJob(id)->attributes({"time-at-processing"})[0].tag, IppTag::noValue);

    Answer noData = post(ippRequest(0x0006, {op("job-id", IppTag::integer, id)}));
    EXPECT_EQ(noData.ipp.code, IppStatus::clientErrorBadRequest);
    EXPECT_TRUE(log.contains(QStringLiteral("[IppOperations] Send-Document: job #%1 has NO document data").arg(id)));

    Answer sent = post(ippRequest(0x0006,
                                  {op("job-id", IppTag::integer, id), op("document-format", IppTag::mimeMediaType, "image/jpeg"),
                                   op("last-document", IppTag::boolean, false)},
                                  {}, kJpeg));
    EXPECT_EQ(sent.ipp.code, 0);
    EXPECT_EQ(attr(group(sent.ipp, IppTag::jobAttributes), "job-state")->values[0], IppValue(int32_t(5)));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].job->id, id);
    EXPECT_EQ(received[0].job, printer().getJob(id));
    EXPECT_EQ(received[0].job->documentFormat, "image/jpeg");
    EXPECT_EQ(received[0].job->documentData, kJpeg);
    EXPECT_TRUE(log.contains("last-document=false not supported"));
    EXPECT_TRUE(log.contains(QStringLiteral("[IppOperations] Send-Document: job #%1 received %2 bytes, format: image/jpeg")
                                 .arg(id)
                                 .arg(kJpeg.size())));

    // after the job ended, another document hands it over again
    received[0].job->markCompleted();
    EXPECT_EQ(post(ippRequest(0x0006, {op("job-id", IppTag::integer, id)}, {}, kJpeg)).ipp.code, 0);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(printer().getJob(id)->state, IppJobState::processing);
}

TEST_F(IppServiceTest, SendDocumentForAnUnknownJob) {
    post(ippRequest(0x0005));
    post(ippRequest(0x0005));
    log.clear();
    Answer a = post(ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(9)), op("requesting-user-name", IppTag::name, "ann")}, {}, kJpeg));
    EXPECT_EQ(a.ipp.code, IppStatus::clientErrorNotFound);
    EXPECT_TRUE(log.contains("[IppOperations] Send-Document: job NOT FOUND! Dumping op attrs:"));
    EXPECT_TRUE(log.contains("  job-id = [9]"));
    EXPECT_TRUE(log.contains("  requesting-user-name = [ann]"));
    EXPECT_TRUE(log.contains("  Available jobs: [1, 2]"));
    // a job named by its URI only is not found either
    Answer byUri = post(ippRequest(0x0006, {op("job-uri", IppTag::uri, "ipp://h.local:8080/ipp/print/1-normal/1")}, {}, kJpeg));
    EXPECT_EQ(byUri.ipp.code, IppStatus::clientErrorNotFound);
}

TEST_F(IppServiceTest, CancelJob) {
    post(ippRequest(0x0005));
    Answer ok = post(ippRequest(0x0008, {op("job-id", IppTag::integer, int32_t(1))}));
    EXPECT_EQ(ok.ipp.code, 0);
    EXPECT_EQ(printer().getJob(1)->state, IppJobState::canceled);
    EXPECT_EQ(post(ippRequest(0x0008, {op("job-id", IppTag::integer, int32_t(1))})).ipp.code,
              IppStatus::clientErrorNotPossible);
    post(ippRequest(0x0002, {}, {}, kJpeg));
    printer().getJob(2)->markCompleted();
    EXPECT_EQ(post(ippRequest(0x0008, {op("job-id", IppTag::integer, int32_t(2))})).ipp.code,
              IppStatus::clientErrorNotPossible);
    EXPECT_EQ(post(ippRequest(0x0008, {op("job-id", IppTag::integer, int32_t(3))})).ipp.code,
              IppStatus::clientErrorNotFound);
    EXPECT_EQ(post(ippRequest(0x0008)).ipp.code, IppStatus::clientErrorNotFound);
}

TEST_F(IppServiceTest, ACanceledJobNeverTakesADocument) {
    // Create-Job, Cancel-Job, Send-Document: the document is refused and nothing prints.
    post(ippRequest(0x0005, {op("document-format", IppTag::mimeMediaType, "image/jpeg")}));
    ASSERT_EQ(post(ippRequest(0x0008, {op("job-id", IppTag::integer, int32_t(1))})).ipp.code, 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Answer sent = post(ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(1))}, {}, kJpeg));
        EXPECT_EQ(sent.ipp.code, IppStatus::clientErrorNotPossible);
        EXPECT_EQ(sent.statusMessage(), "client-error-not-possible");
    }
    EXPECT_TRUE(received.empty());
    const std::shared_ptr<IppJob> job = printer().getJob(1);
    EXPECT_EQ(job->state, IppJobState::canceled);
    EXPECT_EQ(job->stateReasons, QStringList{QStringLiteral("job-canceled-by-user")});
    EXPECT_TRUE(job->documentData.isEmpty());
    EXPECT_FALSE(job->processingAt);
    EXPECT_TRUE(log.contains("[IppOperations] Send-Document: job #1 was canceled"));
}

TEST_F(IppServiceTest, NoRoomForADocumentIsBusyAndKeepsNothing) {
    intake = IppJobIntake::noRoom;
    // Print-Job: busy, and no job is left behind for the client to find.
    Answer printed = post(ippRequest(0x0002, {}, {}, kJpeg));
    EXPECT_EQ(printed.ipp.code, IppStatus::serverErrorBusy);
    EXPECT_FALSE(group(printed.ipp, IppTag::jobAttributes));
    EXPECT_TRUE(printer().jobs.empty());
    EXPECT_EQ(received.size(), 1u);

    // Send-Document: busy, and the job waits for its document as before.
    Answer created = post(ippRequest(0x0005, {op("document-format", IppTag::mimeMediaType, "image/png")}));
    const int32_t id = std::get<int32_t>(attr(group(created.ipp, IppTag::jobAttributes), "job-id")->values[0]);
    Answer refused = post(ippRequest(
        0x0006, {op("job-id", IppTag::integer, id), op("document-format", IppTag::mimeMediaType, "image/jpeg")}, {}, kJpeg));
    EXPECT_EQ(refused.ipp.code, IppStatus::serverErrorBusy);
    const std::shared_ptr<IppJob> job = printer().getJob(id);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->awaitingDocument());
    EXPECT_EQ(job->stateReasons, QStringList{QStringLiteral("job-incoming")});
    EXPECT_TRUE(job->documentData.isEmpty());
    EXPECT_EQ(job->documentFormat, "image/png");

    // With room again the same document is taken.
    intake = IppJobIntake::taken;
    Answer again = post(ippRequest(0x0006, {op("job-id", IppTag::integer, id)}, {}, kJpeg));
    EXPECT_EQ(again.ipp.code, 0);
    EXPECT_EQ(attr(group(again.ipp, IppTag::jobAttributes), "job-state")->values[0], IppValue(int32_t(5)));
    EXPECT_EQ(printer().getJob(id)->documentData, kJpeg);
    EXPECT_EQ(ippRequestsInFlight(), 0);
}

TEST_F(IppServiceTest, AFailingRegistryIsAnInternalError) {
    targetsFail = true;
    const http::Response r = postRaw(IppCodec::encode(ippRequest(0x000B)));
    EXPECT_EQ(r.status(), 500);
    EXPECT_EQ(r.body(), "Internal server error");
    EXPECT_TRUE(log.contains("[IPP] Unhandled error: registry unavailable"));
    EXPECT_EQ(ippRequestsInFlight(), 0);
}

TEST_F(IppServiceTest, GetJobAttributes) {
    post(ippRequest(0x0002, {}, {}, kJpeg));
    Answer all = post(ippRequest(0x0009, {op("job-id", IppTag::integer, int32_t(1))}));
    EXPECT_EQ(all.ipp.groups.size(), 2u);
    EXPECT_EQ(group(all.ipp, IppTag::jobAttributes)->attributes.size(), 16u);

    Answer some = post(ippRequest(
        0x0009, {op("job-id", IppTag::integer, int32_t(1)),
                 IppAttribute::of("requested-attributes", IppTag::keyword,
                                  std::vector<IppValue>{"job-state", "job-impressions", "job-id", "job-impressions"})}));
    EXPECT_EQ(names(group(some.ipp, IppTag::jobAttributes)), (std::vector<std::string>{"job-id", "job-state"}));
    const IppAttributeGroup *unsupported = group(some.ipp, IppTag::unsupportedAttributes);
    // a name asked for twice is answered once
    EXPECT_EQ(names(unsupported), std::vector<std::string>{"job-impressions"});
    EXPECT_EQ(unsupported->attributes[0].tag, IppTag::unsupported);
    // the unsupported group comes first
    EXPECT_EQ(some.ipp.groups[1].tag, IppTag::unsupportedAttributes);

    EXPECT_EQ(post(ippRequest(0x0009, {op("job-id", IppTag::integer, int32_t(5))})).ipp.code, IppStatus::clientErrorNotFound);
}

TEST_F(IppServiceTest, GetJobs) {
    for (int i = 0; i < 4; ++i)
        post(ippRequest(0x0005));
    printer().getJob(1)->markCompleted();
    printer().getJob(3)->markCompleted();
    printer().getJob(2)->cancel();

    auto jobIds = [&](const Answer &a) {
        std::vector<int32_t> ids;
        for (const IppAttributeGroup &g : a.ipp.groups)
            if (g.tag == IppTag::jobAttributes)
                ids.push_back(std::get<int32_t>(attr(&g, "job-id")->values[0]));
        return ids;
    };
    // completed ones first, each part by descending id
    Answer all = post(ippRequest(0x000A));
    EXPECT_EQ(jobIds(all), (std::vector<int32_t>{3, 1, 4, 2}));
    EXPECT_EQ(names(&all.ipp.groups[1]), (std::vector<std::string>{"job-id", "job-uri"}));
    EXPECT_EQ(jobIds(post(ippRequest(0x000A, {op("which-jobs", IppTag::keyword, "completed")}))),
              (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(jobIds(post(ippRequest(0x000A, {op("which-jobs", IppTag::keyword, "not-completed")}))),
              (std::vector<int32_t>{4}));
    EXPECT_EQ(jobIds(post(ippRequest(0x000A, {op("limit", IppTag::integer, int32_t(2))}))), (std::vector<int32_t>{3, 1}));
    Answer none = post(ippRequest(0x000A, {op("limit", IppTag::integer, int32_t(0))}));
    EXPECT_EQ(none.ipp.groups.size(), 1u);

    Answer bad = post(ippRequest(0x000A, {op("which-jobs", IppTag::keyword, "all")}));
    EXPECT_EQ(bad.ipp.code, IppStatus::clientErrorAttributesOrValuesNotSupported);
    const IppAttribute *w = attr(group(bad.ipp, IppTag::unsupportedAttributes), "which-jobs");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->tag, IppTag::unsupported);

    Answer requested = post(ippRequest(0x000A, {IppAttribute::of("requested-attributes", IppTag::keyword,
                                                                 std::vector<IppValue>{"job-state", "job-media-sheets"})}));
    EXPECT_EQ(names(&requested.ipp.groups[1]), std::vector<std::string>{"job-state"});
    EXPECT_FALSE(group(requested.ipp, IppTag::unsupportedAttributes));
}

TEST_F(IppServiceTest, GetPrinterAttributes) {
    Answer all = post(ippRequest(0x000B));
    EXPECT_EQ(all.ipp.groups.size(), 2u);
    EXPECT_EQ(group(all.ipp, IppTag::printerAttributes)->attributes.size(), 41u);

    Answer some = post(ippRequest(0x000B, {IppAttribute::of("requested-attributes", IppTag::keyword,
                                                            std::vector<IppValue>{"printer-name", "printer-description"})}));
    ASSERT_EQ(some.ipp.groups.size(), 3u);
    EXPECT_EQ(some.ipp.groups[1].tag, IppTag::unsupportedAttributes);
    EXPECT_EQ(names(&some.ipp.groups[1]), std::vector<std::string>{"printer-description"});
    EXPECT_EQ(some.ipp.groups[1].attributes[0].tag, IppTag::unsupported);
    EXPECT_EQ(names(&some.ipp.groups[2]), std::vector<std::string>{"printer-name"});
    // out-of-band values go out empty
    EXPECT_EQ(some.ipp.groups[1].attributes[0].values, std::vector<IppValue>{"no-value"});
}

// The printer attributes answer is put together from bytes the printer keeps: for every
// kind of request and after every change of the printer it must be the answer built value
// by value, byte for byte, and a change must never leave the old values in it.
TEST_F(IppServiceTest, KeptPrinterAttributesAnswerAsTheBuiltOne) {
    ManualClock clock;
    auto requested = [](std::vector<IppValue> names) {
        return std::vector<IppAttribute>{IppAttribute::of("requested-attributes", IppTag::keyword, std::move(names))};
    };
    const std::vector<std::pair<const char *, std::vector<IppAttribute>>> requests = {
        {"nothing asked", {}},
        {"all", requested({"all"})},
        {"all and an unknown name", requested({"all", "job-template"})},
        {"one name and a group name", requested({"printer-name", "printer-description"})},
        {"media-col-database", requested({"media-col-database"})},
        {"the live ones", requested({"printer-current-time", "queued-job-count", "printer-up-time"})},
        {"out of table order, with a live one between kept ones",
         requested({"printer-resolution-supported", "printer-up-time", "media-col-ready", "printer-uri-supported",
                    "media-ready", "copies-supported"})},
        {"repeated names", requested({"printer-name", "printer-state", "printer-name", "printer-state"})},
        {"nothing the printer has", requested({"printer-description", "job-template", "media-col-database-x"})},
        {"a name that is no keyword", requested({int32_t(7), "printer-info"})},
    };
    IppPrinter &p = printer();
    p.startTime = ippLocalNow(); // made before the test's clock
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"as made", [] {}},
        {"a job queued, 90 s on", [&] {
             post(ippRequest(0x0002, {}, {}, kJpeg));
             clock.advanceMs(90'500);
         }},
        {"renamed and moved", [&] {
             p.name = QStringLiteral("Renamed \u2013 4x6 Normal");
             p.uri = QStringLiteral("ipp://other.local:8631/ipp/print/1-normal");
         }},
        {"other media", [&] {
             p.mediaWidth = 5080;
             p.mediaHeight = 15240;
             p.mediaKeyword = QStringLiteral("custom_2x6in_2x6in");
         }},
        {"no media of its own", [&] {
             p.mediaWidth.reset();
             p.mediaHeight.reset();
             p.mediaKeyword.reset();
         }},
        {"job done, a day on", [&] {
             p.jobs.back()->markCompleted();
             clock.advanceMs(86'400'000);
         }},
    };
    QByteArray previousAll;
    for (const auto &[change, apply] : changes) {
        apply();
        for (const auto &[what, attrs] : requests) {
            const IppMessage request = ippRequest(0x000B, attrs);
            const QByteArray built = IppCodec::encode(IppOperations::getPrinterAttributes(p, request));
            EXPECT_EQ(IppOperations::encodedPrinterAttributes(p, request).toHex(), built.toHex()) << change << ": " << what;
            // asked twice: the second answer comes from what the first one kept
            const http::Response served = postRaw(IppCodec::encode(request));
            EXPECT_EQ(served.body().toHex(), built.toHex()) << change << ": " << what << " (served)";
        }
        const QByteArray all = IppCodec::encode(IppOperations::getPrinterAttributes(p, ippRequest(0x000B)));
        EXPECT_NE(all, previousAll) << change;
        previousAll = all;
    }
    // the last state, read back: nothing of an earlier one is left
    const IppMessage last = IppCodec::decode(postRaw(IppCodec::encode(ippRequest(0x000B))).body());
    const IppAttributeGroup *attrs = group(last, IppTag::printerAttributes);
    EXPECT_EQ(attr(attrs, "printer-name")->values[0],
              IppValue(IppLangString{"en-us", "Renamed \xe2\x80\x93 4x6 Normal"}));
    EXPECT_EQ(attr(attrs, "printer-uri-supported")->values[0], IppValue("ipp://other.local:8631/ipp/print/1-normal"));
    EXPECT_EQ(attr(attrs, "media-supported")->values.size(), 5u);
    EXPECT_EQ(attr(attrs, "queued-job-count")->values[0], IppValue(int32_t(0)));
    EXPECT_EQ(attr(attrs, "printer-up-time")->values[0], IppValue(int32_t(90 + 86'400)));
}

TEST_F(IppServiceTest, TextsWithALanguageAreReadAsTheirText) {
    const IppLangString name{"de", "Torte.jpg"};
    Answer printed = post(ippRequest(0x0002,
                                     {op("job-name", IppTag::nameWithLanguage, name),
                                      op("requesting-user-name", IppTag::nameWithLanguage, IppLangString{"de", "anna"}),
                                      op("document-format", IppTag::textWithLanguage, IppLangString{"en", "image/jpeg"}),
                                      op("compression", IppTag::textWithLanguage, IppLangString{"en", "none"})},
                                     {}, kJpeg));
    EXPECT_EQ(printed.ipp.code, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].job->jobName, "Torte.jpg");
    EXPECT_EQ(received[0].job->userName, "anna");
    EXPECT_EQ(received[0].job->documentFormat, "image/jpeg");
    EXPECT_EQ(received[0].job->compression, "none");
    Answer attributes = post(ippRequest(0x0009, {op("job-id", IppTag::integer, int32_t(1))}));
    EXPECT_EQ(attr(group(attributes.ipp, IppTag::jobAttributes), "job-name")->values[0], IppValue("Torte.jpg"));

    post(ippRequest(0x0005));
    Answer sent = post(ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(2)),
                                           op("document-format", IppTag::textWithLanguage, IppLangString{"en", "image/png"})},
                                  {}, kJpeg));
    EXPECT_EQ(sent.ipp.code, 0);
    EXPECT_EQ(printer().getJob(2)->documentFormat, "image/png");

    Answer jobs = post(ippRequest(0x000A, {op("which-jobs", IppTag::textWithLanguage, IppLangString{"en", "not-completed"})}));
    EXPECT_EQ(jobs.ipp.code, 0);
    EXPECT_EQ(jobs.ipp.groups.size(), 3u);
}

TEST_F(IppServiceTest, ValuesOfTheWrongKindGetAnIppStatus) {
    post(ippRequest(0x0005)); // job 1, awaiting its document
    struct Case {
        const char *label;
        IppMessage request;
        int status;
    };
    const Case cases[] = {
        {"job-id as keyword", ippRequest(0x0009, {op("job-id", IppTag::keyword, "1")}), IppStatus::clientErrorBadRequest},
        {"negative limit", ippRequest(0x000A, {op("limit", IppTag::integer, int32_t(-1))}), IppStatus::clientErrorBadRequest},
        {"limit as text", ippRequest(0x000A, {op("limit", IppTag::text, "5")}), IppStatus::clientErrorBadRequest},
        {"which-jobs as integer", ippRequest(0x000A, {op("which-jobs", IppTag::integer, int32_t(1))}),
         IppStatus::clientErrorBadRequest},
        {"job-name as integer", ippRequest(0x0002, {op("job-name", IppTag::integer, int32_t(5))}, {}, kJpeg),
         IppStatus::clientErrorBadRequest},
        {"requesting-user-name as boolean",
         ippRequest(0x0005, {op("requesting-user-name", IppTag::boolean, true)}), IppStatus::clientErrorBadRequest},
        {"document-format as range in Send-Document",
         ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(1)), op("document-format", IppTag::rangeOfInteger, IppRange{1, 2})},
                    {}, kJpeg),
         IppStatus::clientErrorBadRequest},
        {"last-document as keyword",
         ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(1)), op("document-format", IppTag::mimeMediaType, "image/png"),
                             op("last-document", IppTag::keyword, "true")},
                    {}, kJpeg),
         IppStatus::clientErrorBadRequest},
        {"copies as keyword", ippRequest(0x0002, {}, {op("copies", IppTag::keyword, "2")}, kJpeg),
         IppStatus::clientErrorAttributesOrValuesNotSupported},
        {"copies as collection", ippRequest(0x0005, {}, {op("copies", IppTag::begCollection, IppCollection{})}),
         IppStatus::clientErrorAttributesOrValuesNotSupported},
    };
    for (const Case &c : cases) {
        const Answer a = post(c.request);
        EXPECT_EQ(a.http.status(), 200) << c.label;
        EXPECT_EQ(a.ipp.code, c.status) << c.label;
        EXPECT_EQ(a.ipp.requestId, 4242) << c.label;
        if (c.status == IppStatus::clientErrorAttributesOrValuesNotSupported) {
            EXPECT_TRUE(attr(group(a.ipp, IppTag::unsupportedAttributes), "copies")) << c.label;
        }
    }
    // refused requests made no job and left job 1 as it was
    EXPECT_EQ(printer().jobs.size(), 1u);
    EXPECT_TRUE(printer().getJob(1)->awaitingDocument());
    EXPECT_FALSE(printer().getJob(1)->documentFormat);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.contains("[IPP] Bad request: IPP attribute \"job-id\" is not an integer"));
    EXPECT_FALSE(log.contains("[IPP] Unhandled error"));
    EXPECT_EQ(ippRequestsInFlight(), 0);
}

TEST_F(IppServiceTest, MessagesPastTheCountLimitsAreBadRequests) {
    // the request's own group and 64 empty ones
    QByteArray groups = IppCodec::encode(ippRequest(0x000B));
    groups.insert(groups.size() - 1, QByteArray(int(kIppMaxGroups), '\x02'));
    const IppMessage refused = IppCodec::decode(postRaw(groups).body());
    EXPECT_EQ(refused.code, IppStatus::clientErrorBadRequest);
    EXPECT_EQ(refused.requestId, 4242);
    EXPECT_TRUE(log.contains("[IPP] Failed to decode IPP request: IPP message has more than 64 attribute groups"));

    // a name asked for thousands of times: one unsupported attribute, one printer attribute
    std::vector<IppValue> asked;
    for (int i = 0; i < 5000; ++i)
        asked.emplace_back(std::string(i % 2 ? "printer-name" : "no-such-attribute"));
    Answer repeated = post(ippRequest(0x000B, {IppAttribute::of("requested-attributes", IppTag::keyword, asked)}));
    EXPECT_EQ(names(group(repeated.ipp, IppTag::unsupportedAttributes)), std::vector<std::string>{"no-such-attribute"});
    EXPECT_EQ(names(group(repeated.ipp, IppTag::printerAttributes)), std::vector<std::string>{"printer-name"});
}

TEST_F(IppServiceTest, JobsAwaitingADocumentAreBoundedAndExpire) {
    ManualClock clock;
    // One phone holds at most a quarter of them: its next is busy, and the other phones
    // still get theirs until the printer holds its bound.
    const std::size_t share = IppPrinter::kMaxAwaitingJobs / 4;
    auto phone = [](std::size_t i) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i)); };
    for (std::size_t i = 0; i < share; ++i)
        ASSERT_EQ(post(ippRequest(0x0005), "/ipp/print/1-normal", phone(0)).ipp.code, 0) << i;
    EXPECT_EQ(post(ippRequest(0x0005), "/ipp/print/1-normal", phone(0)).ipp.code, IppStatus::serverErrorBusy);
    EXPECT_TRUE(log.contains("[IppOperations] Create-Job: 25 jobs of 127.0.0.2 already awaiting a document, refusing"));
    for (std::size_t i = share; i < IppPrinter::kMaxAwaitingJobs; ++i)
        ASSERT_EQ(post(ippRequest(0x0005), "/ipp/print/1-normal", phone(i / share)).ipp.code, 0) << i;
    // Print-Job does not await anything and still goes through
    EXPECT_EQ(post(ippRequest(0x0002, {}, {}, kJpeg)).ipp.code, 0);
    Answer busy = post(ippRequest(0x0005));
    EXPECT_EQ(busy.ipp.code, IppStatus::serverErrorBusy);
    EXPECT_EQ(busy.statusMessage(), "server-error-busy");
    EXPECT_FALSE(group(busy.ipp, IppTag::jobAttributes));
    EXPECT_EQ(printer().jobs.size(), IppPrinter::kMaxAwaitingJobs + 1);

    // a document for one of them makes room for one more
    EXPECT_EQ(post(ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(7))}, {}, kJpeg)).ipp.code, 0);
    EXPECT_EQ(post(ippRequest(0x0005)).ipp.code, 0);
    EXPECT_EQ(post(ippRequest(0x0005)).ipp.code, IppStatus::serverErrorBusy);

    // five minutes on, the waiting jobs are aborted by the system and the printer takes jobs again
    clock.advanceMs(IppPrinter::kAwaitingDocumentMs);
    Answer expired = post(ippRequest(0x0009, {op("job-id", IppTag::integer, int32_t(1)),
                                              IppAttribute::of("requested-attributes", IppTag::keyword,
                                                               std::vector<IppValue>{"job-state", "job-state-reasons"})}));
    const IppAttributeGroup *job = group(expired.ipp, IppTag::jobAttributes);
    EXPECT_EQ(attr(job, "job-state")->values[0], IppValue(int32_t(IppJobState::aborted)));
    EXPECT_EQ(attr(job, "job-state-reasons")->values, std::vector<IppValue>{"aborted-by-system"});
    EXPECT_EQ(printer().getJob(7)->state, IppJobState::processing);
    EXPECT_EQ(printer().awaitingDocumentCount(), 0u);
    EXPECT_EQ(post(ippRequest(0x0005)).ipp.code, 0);
    // a late document for an expired job is still taken, as for any ended job
    EXPECT_EQ(post(ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(50))}, {}, kJpeg)).ipp.code, 0);
}

TEST_F(IppServiceTest, ClientTextInTheLogIsBoundedAndEscaped) {
    // a Send-Document for no job with hundreds of attributes, a forged line and a huge value
    std::vector<IppAttribute> attrs{op("job-id", IppTag::integer, int32_t(9)),
                                    op("job-name", IppTag::name, "x\n[IppOperations] Send-Document: job #1 received"),
                                    op("requesting-user-name", IppTag::name, std::string(30'000, 'u')),
                                    IppAttribute::of("many", IppTag::keyword, std::vector<IppValue>(3000, IppValue("v")))};
    for (int i = 0; i < 300; ++i)
        attrs.push_back(op("extra-" + std::to_string(i), IppTag::keyword, "e"));
    log.clear();
    EXPECT_EQ(post(ippRequest(0x0006, attrs, {}, kJpeg)).ipp.code, IppStatus::clientErrorNotFound);

    const QStringList lines = log.lines();
    const qsizetype heading = lines.indexOf("[IppOperations] Send-Document: job NOT FOUND! Dumping op attrs:");
    ASSERT_GE(heading, 0);
    qsizetype end = heading;
    while (end < lines.size() && !lines[end].startsWith("  Available jobs:"))
        ++end;
    ASSERT_LT(end, lines.size());
    EXPECT_EQ(end - heading + 1, 50); // the whole dump, heading and job list included
    EXPECT_EQ(lines[end - 1], QStringLiteral("  ... %1 more attributes").arg(attrs.size() + 2 - 47));
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        EXPECT_LT(line.size(), 600) << line.left(80).toStdString();
    }
    EXPECT_TRUE(log.contains("  job-name = [x\\n[IppOperations] Send-Document: job #1 received]"));
    EXPECT_TRUE(log.contains(QStringLiteral("  requesting-user-name = [") + QString(255, QLatin1Char('u')) + QChar(0x2026) + "]"));

    // the requested path and a document format are client text too
    log.clear();
    post(ippRequest(0x000B), "/ipp/print/a%0Db%1B" + QByteArray(1000, 'k'));
    const QStringList missing = log.lines();
    ASSERT_EQ(missing.size(), 2);
    EXPECT_TRUE(missing[0].startsWith("[IPP] Received POST /ipp/print/a%0Db%1Bkkk")) << missing[0].toStdString();
    EXPECT_TRUE(missing[1].startsWith("[IPP] No virtual printer for path ID: a\\rb\\x1bkkk")) << missing[1].toStdString();
    for (const QString &line : missing)
        EXPECT_LT(line.size(), 320);
    post(ippRequest(0x0005));
    log.clear();
    post(ippRequest(0x0006, {op("job-id", IppTag::integer, int32_t(1)), op("document-format", IppTag::mimeMediaType, "image/\r\njpeg")}, {}, kJpeg));
    EXPECT_TRUE(log.contains("received 22 bytes, format: image/\\r\\njpeg"));
}

TEST_F(IppServiceTest, MangledRequestsAlwaysGetAnAnswer) {
    // Requests of every operation, bytes flipped, cut and repeated: each gets an IPP answer
    // (a value of the wrong kind included), never a crash or an internal error.
    std::vector<QByteArray> seeds;
    for (int code : {0x0002, 0x0004, 0x0005, 0x0006, 0x0008, 0x0009, 0x000A, 0x000B})
        seeds.push_back(IppCodec::encode(ippRequest(
            code,
            {op("job-id", IppTag::integer, int32_t(1)), op("which-jobs", IppTag::keyword, "completed"),
             op("limit", IppTag::integer, int32_t(3)), op("document-format", IppTag::mimeMediaType, "image/jpeg"),
             IppAttribute::of("requested-attributes", IppTag::keyword, std::vector<IppValue>{"all", "job-state"})},
            {op("copies", IppTag::integer, int32_t(2))}, kJpeg)));
    post(ippRequest(0x0005)); // a job for the job operations to find
    std::mt19937 random(20240305);
    int ipp = 0;
    for (int i = 0; i < 4000; ++i) {
        QByteArray bytes = seeds[std::size_t(i) % seeds.size()];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const auto at = qsizetype(random() % std::uint32_t(bytes.size()));
            switch (random() % 4) {
            case 0: bytes[at] = char(random()); break;
            case 1: bytes.truncate(at); break;
            case 2: bytes.insert(at, bytes.mid(at, 1 + qsizetype(random() % 16))); break;
            default: bytes.remove(at, 1 + qsizetype(random() % 4)); break;
            }
        }
        const http::Response r = postRaw(bytes);
        EXPECT_EQ(r.status(), 200) << i;
        if (r.status() == 200) {
            EXPECT_NO_THROW(IppCodec::decode(r.body())) << i;
            ++ipp;
        }
    }
    EXPECT_EQ(ipp, 4000);
    EXPECT_FALSE(log.contains("[IPP] Unhandled error"));
    EXPECT_EQ(ippRequestsInFlight(), 0);
}

TEST(IppStatusKeywords, TableCoversThirtyTwoCodes) {
    int known = 0;
    for (int code = 0; code < 0x0600; ++code)
        known += ippStatusKeyword(code).has_value();
    EXPECT_EQ(known, 32);
    EXPECT_EQ(ippStatusKeyword(0x040B), "client-error-attributes-or-values-not-supported");
    EXPECT_EQ(ippStatusKeyword(0x0412), "client-error-document-access-error");
    EXPECT_EQ(ippStatusKeyword(0x0509), "server-error-multiple-document-jobs-not-supported");
    EXPECT_FALSE(ippStatusKeyword(0x0413));
    // the raw error answer names codes outside the table "error"
    const IppAttribute unknown = IppCodec::decode(ipp_print_service::_ippErrorResponse({}, 0x0777).body()).groups[0].attributes[2];
    EXPECT_EQ(unknown.tag, IppTag::text);
    EXPECT_EQ(unknown.values[0], IppValue("error"));
}

// ---------------------------------------------------------------------------------------
// Over a real server: body streaming, load limit.

namespace {

class IppOverHttpTest : public ::testing::Test {
protected:
    IppOverHttpTest() {
        targets = {{"1-normal", std::make_shared<IppPrinter>("P", "ipp://h.local/ipp/print/1-normal"), nullptr}};
        start({});
    }
    ~IppOverHttpTest() override { server->stop(); }

    void start(IppServiceOptions options, HttpServerOptions serverOptions = {}) {
        if (server)
            server->stop();
        http::Handler h = http::Pipeline()
                              .add(ippMiddleware([this] { return targets; }, {}, options))
                              .handler([](http::Request &) -> QCoro::Task<http::Response> { co_return http::Response(404); });
        server = std::make_unique<HttpServer>(h, serverOptions);
        server->listen(0, QHostAddress::LocalHost);
    }

    // A client from its own loopback address: a phone of its own.
    std::unique_ptr<QTcpSocket> connectClient(const QString &from = QStringLiteral("127.0.0.1")) {
        auto s = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(s->bind(QHostAddress(from)));
        s->connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }));
        return s;
    }

    // Reads one whole HTTP response and returns its IPP body.
    static std::optional<IppMessage> readIppAnswer(QTcpSocket &s, QByteArray *head = nullptr) {
        QByteArray buffer;
        qsizetype bodyStart = -1;
        qint64 length = -1;
        const bool done = waitUntil([&] {
            buffer += s.readAll();
            if (bodyStart < 0) {
                bodyStart = buffer.indexOf("\r\n\r\n");
                if (bodyStart < 0)
                    return false;
                bodyStart += 4;
                const QByteArray h = buffer.left(bodyStart).toLower();
                const qsizetype at = h.indexOf("content-length: ");
                length = h.mid(at + 16, h.indexOf("\r\n", at) - at - 16).toLongLong();
            }
            return buffer.size() >= bodyStart + length;
        });
        if (!done)
            return std::nullopt;
        if (head)
            *head = buffer.left(bodyStart);
        return IppCodec::decode(buffer.mid(bodyStart, length));
    }

    QByteArray requestHead(qint64 contentLength) const {
        return "POST /ipp/print/1-normal HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
               "Content-Length: " +
               QByteArray::number(contentLength) + "\r\n\r\n";
    }

    // A Print-Job whose document is `documentBytes` long.
    static QByteArray printJobBody(int documentBytes) {
        return IppCodec::encode(ippRequest(0x0002)) + QByteArray(documentBytes, 'x');
    }

    // Three phones that sent their header and the first 20 bytes of a document's body.
    std::vector<std::unique_ptr<QTcpSocket>> holdEveryPlace(const QByteArray &body) {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < kIppMaxRequestsInFlight; ++i) {
            clients.push_back(connectClient(QStringLiteral("127.0.0.%1").arg(10 + i)));
            clients.back()->write(requestHead(body.size()) + body.left(20));
        }
        return clients;
    }

    std::vector<IppServiceTarget> targets;
    std::unique_ptr<HttpServer> server;
};

} // namespace

TEST_F(IppOverHttpTest, FourthRequestInFlightIsBusy) {
    const QByteArray body = printJobBody(64);
    std::vector<std::unique_ptr<QTcpSocket>> slow = holdEveryPlace(body);
    ASSERT_TRUE(waitUntil([] { return ippRequestsInFlight() == 3; }));

    auto fourth = connectClient();
    fourth->write(requestHead(body.size()) + body);
    const auto busy = readIppAnswer(*fourth);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->code, IppStatus::serverErrorBusy);
    EXPECT_EQ(busy->requestId, 4242); // the operation was read, and with it the request's id

    // one of the three finishes; the next request is accepted
    slow[0]->write(body.mid(20));
    const auto first = readIppAnswer(*slow[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 0);
    EXPECT_EQ(first->requestId, 4242);
    ASSERT_TRUE(waitUntil([] { return ippRequestsInFlight() == 2; }));
    auto fifth = connectClient();
    fifth->write(requestHead(body.size()) + body);
    const auto accepted = readIppAnswer(*fifth);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->code, 0);

    slow.clear(); // clients gone: their requests end and give their places back
    EXPECT_TRUE(waitUntil([] { return ippRequestsInFlight() == 0; }));
}

TEST_F(IppOverHttpTest, APhoneUploadingSlowlyHoldsOnePlaceAndTheOthersAreServed) {
    LogCapture log;
    const QByteArray body = printJobBody(64);
    auto slow = connectClient(QStringLiteral("127.0.0.2"));
    slow->write(requestHead(body.size()) + body.left(20));
    ASSERT_TRUE(waitUntil([] { return ippRequestsInFlight() == 1; }));

    // Meanwhile the phone polls the printer and its jobs, and checks a job before sending
    // it, each on a connection of its own, as iOS and Mopria do: every answer is real.
    for (const int operation : {0x000B, 0x000A, 0x0004, 0x000B}) {
        SCOPED_TRACE(operation);
        const QByteArray status = IppCodec::encode(ippRequest(operation));
        auto poll = connectClient(QStringLiteral("127.0.0.2"));
        poll->write(requestHead(status.size()) + status);
        const auto answer = readIppAnswer(*poll);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->code, 0);
    }
    EXPECT_EQ(ippRequestsInFlight(), 1);

    // A second document waits for its first; any other phone gets in, one after another.
    auto again = connectClient(QStringLiteral("127.0.0.2"));
    again->write(requestHead(body.size()) + body);
    const auto busy = readIppAnswer(*again);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->code, IppStatus::serverErrorBusy);
    EXPECT_TRUE(log.contains("[IPP] Too many concurrent requests from 127.0.0.2 (1), rejecting"));
    for (int phone = 3; phone < 6; ++phone) {
        auto other = connectClient(QStringLiteral("127.0.0.%1").arg(phone));
        other->write(requestHead(body.size()) + body);
        const auto served = readIppAnswer(*other);
        ASSERT_TRUE(served) << phone;
        EXPECT_EQ(served->code, 0) << phone;
    }
    slow->write(body.mid(20));
    const auto first = readIppAnswer(*slow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 0);
    EXPECT_TRUE(waitUntil([] { return ippRequestsInFlight() == 0; }));
}

TEST_F(IppOverHttpTest, OversizedBodiesAreRefused) {
    // a declared length over 50 MiB is refused before the body is sent
    auto declared = connectClient();
    declared->write(requestHead(kIppMaxBodyBytes + 1));
    const auto refused = readIppAnswer(*declared);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, IppStatus::clientErrorRequestEntityTooLarge);

    // a chunked body is cut off once it passes the limit
    auto chunked = connectClient();
    chunked->write("POST /ipp/print/1-normal HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n");
    const QByteArray piece(1024 * 1024, 'x');
    const QByteArray framed = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    QByteArray head;
    std::optional<IppMessage> cut;
    for (int i = 0; i < 60 && chunked->state() == QAbstractSocket::ConnectedState; ++i) {
        chunked->write(framed);
        waitUntil([&] { return chunked->bytesToWrite() < 4 * 1024 * 1024; });
        if (chunked->bytesAvailable() > 0)
            break;
    }
    cut = readIppAnswer(*chunked, &head);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->code, IppStatus::clientErrorRequestEntityTooLarge);
    EXPECT_EQ(ippRequestsInFlight(), 0);

    // A request that carries no document takes no upload place, and so may be only as
    // large as attributes ever are.
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared);
        const QByteArray big = IppCodec::encode(ippRequest(0x000B)) + QByteArray(kIppMaxBodyWithoutDocument, 'x');
        auto client = connectClient();
        client->write(declared ? requestHead(big.size()) + big
                               : "POST /ipp/print/1-normal HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n" +
                                     QByteArray::number(big.size(), 16) + "\r\n" + big + "\r\n0\r\n\r\n");
        const auto refused = readIppAnswer(*client);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, IppStatus::clientErrorRequestEntityTooLarge);
    }
}

TEST_F(IppOverHttpTest, ADocumentTricklingInAfterItsGraceIsCutAndItsPlaceFreed) {
    // Short grace and window stand in for the ten seconds each.
    start({.documentPace = {16 * 1024, 300, 300}});
    LogCapture log;
    const QByteArray body = printJobBody(1024 * 1024);
    auto slow = connectClient(QStringLiteral("127.0.0.2"));
    // A whole window's worth first: the grace is not what ends it.
    slow->write(requestHead(body.size()) + body.left(64 * 1024));
    ASSERT_TRUE(testing_support::waitUntil([] { return ippRequestsInFlight() == 1; }));
    qsizetype sent = 64 * 1024;
    QElapsedTimer drip;
    drip.start();
    ASSERT_TRUE(testing_support::waitUntil([&] {
        if (drip.elapsed() >= 20 && slow->state() == QAbstractSocket::ConnectedState) {
            drip.restart();
            slow->write(body.mid(sent++, 1)); // 50 bytes a second at most
        }
        return ippRequestsInFlight() == 0;
    }));
    EXPECT_TRUE(testing_support::waitUntil([&] { return slow->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(log.contains("[IPP] Document from 127.0.0.2 arriving slower than 16 KiB/s after its first 0.3 s, "
                             "connection closed"));

    // The same phone's next document, sent at once, is taken.
    auto next = connectClient(QStringLiteral("127.0.0.2"));
    next->write(requestHead(body.size()) + body);
    const auto answer = readIppAnswer(*next);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0);
}

namespace {

// Writes `body` to the socket at `bytesPerSecond` after its first `atOnce` bytes, catching
// up after the test was held up, as a phone's network stack does; true once all of it is
// written.
class PacedUpload {
public:
    PacedUpload(QTcpSocket &socket, QByteArray body, qint64 bytesPerSecond, qint64 atOnce = 0)
        : _socket(socket), _body(std::move(body)), _rate(bytesPerSecond), _atOnce(atOnce) {
        _clock.start();
        step();
    }
    bool step() {
        const qint64 due = std::min<qint64>(_body.size(), _atOnce + _clock.elapsed() * _rate / 1000);
        if (due > _sent && _socket.state() == QAbstractSocket::ConnectedState) {
            _socket.write(_body.mid(_sent, due - _sent));
            _sent = due;
        }
        return _sent == _body.size();
    }

private:
    QTcpSocket &_socket;
    QByteArray _body;
    qint64 _rate;
    qint64 _atOnce;
    qint64 _sent = 0;
    QElapsedTimer _clock;
};

} // namespace

TEST_F(IppOverHttpTest, AStatusBodyMustBeWholeInTimeWhileADocumentKeepingThePaceHasNoTimeLimit) {
    // One-second windows and a one-second limit stand in for the ten seconds each.
    HttpServerOptions serverOptions;
    serverOptions.bodyTimeoutMs = 1000;
    start({.documentPace = {16 * 1024, 1000, 1000}}, serverOptions);
    LogCapture log;

    // A phone sends a photo at 25 KiB/s, four times as long as a body without a document may
    // take; four addresses trickle status requests beside it.
    const QByteArray photo = printJobBody(100 * 1024);
    auto phone = connectClient(QStringLiteral("127.0.0.2"));
    phone->write(requestHead(photo.size()));
    PacedUpload upload(*phone, photo, 25 * 1024);
    const QByteArray status = IppCodec::encode(ippRequest(0x000B));
    std::vector<std::unique_ptr<QTcpSocket>> trickling;
    for (int i = 0; i < 4; ++i) {
        trickling.push_back(connectClient(QStringLiteral("127.0.0.%1").arg(3 + i)));
        trickling.back()->write(requestHead(status.size()) + status.left(10));
    }
    qsizetype trickled = 10;
    QElapsedTimer drip;
    drip.start();
    ASSERT_TRUE(waitUntil([&] {
        upload.step();
        if (drip.elapsed() >= 100 && trickled < status.size()) {
            drip.restart();
            for (auto &s : trickling)
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write(status.mid(trickled, 1));
            ++trickled;
        }
        return std::all_of(trickling.begin(), trickling.end(),
                           [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }));
    EXPECT_LT(trickled, status.size()) << "the status bodies were never cut";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Request body from 127.0.0.%1 not complete in time, connection closed")
                                     .arg(3 + i)));

    ASSERT_TRUE(waitUntil([&] { return upload.step(); }));
    const auto printed = readIppAnswer(*phone);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->code, IppStatus::successfulOk);
    EXPECT_TRUE(waitUntil([] { return ippRequestsInFlight() == 0; }));
}

TEST_F(IppOverHttpTest, ThreeAddressesHoldingTheUploadPlacesGiveThemUpToWaitingPhones) {
    // Two seconds stand in for the minute an upload may hold its place while a phone waits.
    start({.documentPace = {16 * 1024, 1000, 1000},
           .uploadTurns = {.longestHoldMs = 2000, .pauseAfterCutMs = 2000, .waitingMs = 10'000}});
    LogCapture log;

    // Three addresses upload endless documents, at three times the pace so it never cuts
    // them, and start again as soon as one is cut.
    const QByteArray endless = printJobBody(8 * 1024 * 1024);
    struct Hog {
        std::unique_ptr<QTcpSocket> socket;
        std::unique_ptr<PacedUpload> upload;
        int cut = 0;
    };
    std::vector<Hog> hogs(3);
    auto begin = [&](std::size_t i) {
        hogs[i].socket = connectClient(QStringLiteral("127.0.0.%1").arg(2 + i));
        hogs[i].socket->write(requestHead(endless.size()));
        hogs[i].upload = std::make_unique<PacedUpload>(*hogs[i].socket, endless, 48 * 1024, 4096);
    };
    for (std::size_t i = 0; i < hogs.size(); ++i)
        begin(i);
    ASSERT_TRUE(waitUntil([] { return ippRequestsInFlight() == 3; }));

    // Two phones try to print every 200 ms until they are taken.
    const QByteArray photo = printJobBody(20 * 1024);
    struct Phone {
        QString address;
        std::unique_ptr<QTcpSocket> socket;
        int busy = 0;
        bool printed = false;
    };
    std::vector<Phone> phones(2);
    phones[0].address = QStringLiteral("127.0.0.9");
    phones[1].address = QStringLiteral("127.0.0.10");
    QElapsedTimer retry;
    retry.start();
    ASSERT_TRUE(waitUntil([&] {
        for (std::size_t i = 0; i < hogs.size(); ++i) {
            if (hogs[i].socket->state() == QAbstractSocket::UnconnectedState) {
                ++hogs[i].cut;
                begin(i);
            }
            hogs[i].upload->step();
        }
        for (Phone &phone : phones) {
            if (phone.printed)
                continue;
            if (phone.socket && phone.socket->bytesAvailable() > 0) {
                const auto answer = readIppAnswer(*phone.socket);
                EXPECT_TRUE(answer);
                phone.printed = answer && answer->code == IppStatus::successfulOk;
                phone.busy += answer && answer->code == IppStatus::serverErrorBusy;
                phone.socket.reset();
            }
            if (!phone.printed && !phone.socket && retry.elapsed() >= 200) {
                phone.socket = connectClient(phone.address);
                phone.socket->write(requestHead(photo.size()) + photo);
            }
        }
        if (retry.elapsed() >= 200)
            retry.restart();
        return std::all_of(phones.begin(), phones.end(), [](const Phone &p) { return p.printed; });
    }));
    // Each waited; an upload held past its time made room (one phone's quick document may
    // give its place on to the other).
    for (const Phone &phone : phones)
        EXPECT_GT(phone.busy, 0) << phone.address.toStdString() << " never had to wait";
    EXPECT_TRUE(log.contains(QStringLiteral("held its place over 2 s while 127.0.0.9 waits: cut")) ||
                log.contains(QStringLiteral("held its place over 2 s while 127.0.0.10 waits: cut")));
    EXPECT_GE(hogs[0].cut + hogs[1].cut + hogs[2].cut, 1);
    hogs.clear();
    EXPECT_TRUE(waitUntil([] { return ippRequestsInFlight() == 0; }));
}
