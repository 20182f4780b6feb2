// IppPrinter and IppJob: media of a print size, the attribute tables and their filters,
// job ids, states, times and the clean-up of ended jobs.
#include "ipp/ipp_printer.h"

#include "platform/clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kUri = QStringLiteral("ipp://quillonprint.local:8080/ipp/print/1-normal");

std::vector<std::string> names(const std::vector<IppAttribute> &attributes) {
    std::vector<std::string> out;
    for (const IppAttribute &a : attributes)
        out.push_back(a.name);
    return out;
}

const IppAttribute *find(const std::vector<IppAttribute> &attributes, std::string_view name) {
    for (const IppAttribute &a : attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

IppMessage request(std::vector<IppAttribute> op, std::vector<IppAttribute> job = {}) {
    IppMessage m;
    m.code = 0x0002;
    m.groups.push_back({IppTag::operationAttributes, std::move(op)});
    if (!job.empty())
        m.groups.push_back({IppTag::jobAttributes, std::move(job)});
    return m;
}

class IppModelTest : public ::testing::Test {
protected:
    ManualClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
};

} // namespace

TEST(IppPrinterMedia, KeywordFromSize) {
    struct Case {
        double w, h;
        const char *keyword;
    };
    const Case cases[] = {
        {101.6, 152.4, "na_index-4x6_4x6in"}, {152.4, 101.6, "na_index-4x6_4x6in"},
        {127, 177.8, "na_5x7_5x7in"},         {152.4, 203.2, "custom_6x8in_6x8in"},
        {50.8, 152.4, "custom_2x6in_2x6in"},  {203.2, 50.8, "custom_2x8in_2x8in"},
        {88.9, 127, "na_3.5x5_3.5x5in"},      {100, 150, "custom_100x150mm_100x150mm"},
        {150, 100, "custom_150x100mm_150x100mm"}, {99.5, 148.49, "custom_100x148mm_100x148mm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IppPrinter::mediaKeywordFromSize(c.w, c.h), QString::fromLatin1(c.keyword)) << c.w << "x" << c.h;
    EXPECT_EQ(IppPrinter::mediaKeywordFromSize(PrintSize("4x6", "1", 101.6, 152.4)), "na_index-4x6_4x6in");
}

TEST_F(IppModelTest, PrinterForASizeOffersThatMediaOnly) {
    IppPrinter printer(QStringLiteral("P \u2013 4x6 Normal"), kUri, PrintSize("4x6", "1", 101.6, 152.4));
    EXPECT_EQ(printer.mediaWidth, 10160);
    EXPECT_EQ(printer.mediaHeight, 15240);
    const auto attrs = printer.attributes({"all"});
    EXPECT_EQ(find(attrs, "media-supported")->values, std::vector<IppValue>{"na_index-4x6_4x6in"});
    EXPECT_EQ(find(attrs, "media-ready")->values, std::vector<IppValue>{"na_index-4x6_4x6in"});
    EXPECT_EQ(find(attrs, "media-default")->values, std::vector<IppValue>{"na_index-4x6_4x6in"});
    const IppAttribute *db = find(attrs, "media-col-database");
    ASSERT_EQ(db->values.size(), 1u);
    const auto &col = std::get<IppCollection>(db->values[0]);
    EXPECT_EQ(names(col), (std::vector<std::string>{"media-size", "media-size-name", "media-top-margin",
                                                    "media-bottom-margin", "media-left-margin", "media-right-margin",
                                                    "media-type"}));
    const auto &size = std::get<IppCollection>(col[0].values[0]);
    EXPECT_EQ(size[0].values[0], IppValue(int32_t(10160)));
    EXPECT_EQ(size[1].values[0], IppValue(int32_t(15240)));
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(col[i].values[0], IppValue(int32_t(0)));
    EXPECT_EQ(col[6].values[0], IppValue("photographic"));
    EXPECT_EQ(find(attrs, "media-size-supported")->values.size(), 1u);
    // the whole table encodes
    IppMessage m;
    m.groups.push_back({IppTag::printerAttributes, attrs});
    EXPECT_NO_THROW(IppCodec::encode(m));
}

TEST_F(IppModelTest, PrinterWithoutSizeListsFiveBuiltInMedia) {
    IppPrinter printer(QStringLiteral("P"), kUri);
    const auto attrs = printer.attributes({"all"});
    EXPECT_EQ(find(attrs, "media-supported")->values,
              (std::vector<IppValue>{"na_index-4x6_4x6in", "na_5x7_5x7in", "custom_6x8in_6x8in", "custom_2x6in_2x6in",
                                     "custom_2x8in_2x8in"}));
    EXPECT_EQ(find(attrs, "media-default")->values, std::vector<IppValue>{"na_index-4x6_4x6in"});
    EXPECT_EQ(find(attrs, "media-col-database")->values.size(), 5u);
    EXPECT_EQ(find(attrs, "media-col-ready")->values.size(), 5u);
    EXPECT_EQ(find(attrs, "media-size-supported")->values.size(), 5u);
    EXPECT_EQ(find(attrs, "media-col-default")->values.size(), 1u);
}

TEST_F(IppModelTest, PrinterAttributeTableAndFilter) {
    IppPrinter printer(QStringLiteral("Photo \u2013 4x6 Normal"), kUri, 101.6, 152.4);
    clock.advanceMs(90'500);
    const auto all = printer.attributes({"all"});
    EXPECT_EQ(names(all),
              (std::vector<std::string>{
                  "printer-uri-supported", "uri-security-supported", "uri-authentication-supported", "printer-name",
                  "printer-state", "printer-state-reasons", "ipp-versions-supported", "operations-supported",
                  "charset-configured", "charset-supported", "natural-language-configured",
                  "generated-natural-language-supported", "document-format-default", "document-format-supported",
                  "printer-is-accepting-jobs", "queued-job-count", "pdl-override-supported", "printer-up-time",
                  "printer-current-time", "compression-supported", "printer-info", "printer-make-and-model",
                  "color-supported", "print-color-mode-default", "print-color-mode-supported", "copies-supported",
                  "sides-supported", "sides-default", "media-default", "media-supported", "media-ready",
                  "urf-supported", "which-jobs-supported", "multiple-document-handling-supported",
                  "media-col-supported", "media-col-default", "media-col-ready", "media-col-database",
                  "media-size-supported", "printer-resolution-default", "printer-resolution-supported"}));
    EXPECT_EQ(find(all, "printer-name")->tag, IppTag::nameWithLanguage);
    EXPECT_EQ(find(all, "printer-name")->values[0], IppValue(IppLangString{"en-us", "Photo \xe2\x80\x93 4x6 Normal"}));
    EXPECT_EQ(find(all, "operations-supported")->values,
              (std::vector<IppValue>{int32_t(2), int32_t(4), int32_t(5), int32_t(6), int32_t(10), int32_t(11),
                                     int32_t(8), int32_t(9)}));
    EXPECT_EQ(find(all, "printer-up-time")->values[0], IppValue(int32_t(90)));
    EXPECT_EQ(std::get<QDateTime>(find(all, "printer-current-time")->values[0]), clock.now());
    EXPECT_EQ(find(all, "copies-supported")->values[0], IppValue(IppRange{1, 999}));
    EXPECT_EQ(find(all, "printer-resolution-default")->values[0], IppValue(IppResolution{300, 300, 3}));
    EXPECT_EQ(find(all, "printer-make-and-model")->values[0], IppValue("Quillon Velloway"));

    // a filter keeps table order, whatever order the names come in
    EXPECT_EQ(names(printer.attributes({"copies-supported", "printer-name", "printer-description"})),
              (std::vector<std::string>{"printer-name", "copies-supported"}));
}

TEST_F(IppModelTest, JobIdsUrisAndQueuedCount) {
    IppPrinter printer(QStringLiteral("P"), kUri, 101.6, 152.4);
    auto first = printer.createJob(QByteArray("doc"), request({IppAttribute::of("job-name", IppTag::name, "a.jpg"),
                                                               IppAttribute::of("requesting-user-name", IppTag::name, "ann"),
                                                               IppAttribute::of("document-format", IppTag::mimeMediaType, "image/jpeg"),
                                                               IppAttribute::of("compression", IppTag::keyword, "gzip")},
                                                              {IppAttribute::of("copies", IppTag::integer, int32_t(3))}));
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(first->uri, kUri + "/1");
    EXPECT_EQ(first->copies, 3);
    EXPECT_EQ(first->jobName, "a.jpg");
    EXPECT_EQ(first->userName, "ann");
    EXPECT_EQ(first->documentFormat, "image/jpeg");
    EXPECT_EQ(first->compression, "gzip");
    EXPECT_EQ(first->state, IppJobState::pending);
    const auto attrs = first->attributes({"all"});
    EXPECT_EQ(find(attrs, "job-printer-uri")->values[0], IppValue(kUri.toStdString()));

    auto second = printer.createJob({}, request({}));
    EXPECT_EQ(second->id, 2);
    EXPECT_EQ(second->copies, 1);
    EXPECT_FALSE(second->jobName);
    EXPECT_EQ(find(second->attributes({"all"}), "job-name")->values[0], IppValue("Untitled"));
    EXPECT_EQ(find(second->attributes({"all"}), "job-originating-user-name")->values[0], IppValue("unknown"));
    EXPECT_EQ(printer.getJob(2), second);
    EXPECT_EQ(printer.getJob(3), nullptr);

    auto third = printer.createJob({}, request({}));
    auto fourth = printer.createJob({}, request({}));
    auto fifth = printer.createJob({}, request({}));
    second->markProcessing();
    third->cancel();
    fourth->abort();
    fifth->markCompleted();
    // pending (1) and processing (2) count; canceled, aborted and completed do not
    EXPECT_EQ(find(printer.attributes({"queued-job-count"}), "queued-job-count")->values[0], IppValue(int32_t(2)));
}

TEST_F(IppModelTest, TextsAreReadWithOrWithoutLanguageAndOtherKindsThrow) {
    IppPrinter printer(QStringLiteral("P"), kUri);
    auto job = printer.createJob(
        {}, request({IppAttribute::of("job-name", IppTag::nameWithLanguage, IppLangString{"de", "Brautpaar.jpg"}),
                     IppAttribute::of("requesting-user-name", IppTag::nameWithLanguage, IppLangString{"de", "anna"}),
                     IppAttribute::of("compression", IppTag::textWithLanguage, IppLangString{"en", "gzip"}),
                     IppAttribute::of("document-format", IppTag::textWithLanguage, IppLangString{"en", "image/png"})}));
    EXPECT_EQ(job->jobName, "Brautpaar.jpg");
    EXPECT_EQ(job->userName, "anna");
    EXPECT_EQ(job->compression, "gzip");
    EXPECT_EQ(job->documentFormat, "image/png");

    struct Case {
        const char *label;
        IppMessage request;
    };
    const Case cases[] = {
        {"copies as keyword", request({}, {IppAttribute::of("copies", IppTag::keyword, "2")})},
        {"job-name as integer", request({IppAttribute::of("job-name", IppTag::integer, int32_t(7))})},
        {"requesting-user-name as boolean", request({IppAttribute::of("requesting-user-name", IppTag::boolean, true)})},
        {"document-format as range", request({IppAttribute::of("document-format", IppTag::rangeOfInteger, IppRange{1, 2})})},
        {"compression as date", request({IppAttribute::of("compression", IppTag::dateTime, clock.now())})},
    };
    for (const Case &c : cases) {
        try {
            printer.createJob({}, c.request);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const IppAttributeError &e) {
            EXPECT_TRUE(std::string(c.label).starts_with(e.attribute())) << c.label;
        }
    }
    // nothing was made by the refused requests
    EXPECT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.lastJobId, 1);
}

TEST_F(IppModelTest, StateReasonsFollowTheState) {
    IppPrinter printer(QStringLiteral("P"), kUri);
    auto reasons = [](const IppJob &job) {
        const auto attrs = job.attributes({"job-state-reasons"});
        EXPECT_EQ(attrs.size(), 1u);
        EXPECT_EQ(attrs.at(0).tag, IppTag::keyword);
        return attrs.at(0).values;
    };
    auto awaiting = printer.createJob({}, request({}));
    EXPECT_EQ(reasons(*awaiting), std::vector<IppValue>{"job-incoming"});
    EXPECT_TRUE(awaiting->awaitingDocument());

    struct Case {
        const char *label;
        std::function<void(IppJob &)> transition;
        int state;
        const char *reason;
    };
    const Case cases[] = {
        {"processing", [](IppJob &j) { j.markProcessing(); }, IppJobState::processing, "none"},
        {"canceled", [](IppJob &j) { j.cancel(); }, IppJobState::canceled, "job-canceled-by-user"},
        {"aborted: it printed nothing", [](IppJob &j) { j.abort(); }, IppJobState::aborted, "aborted-by-system"},
        {"completed", [](IppJob &j) { j.markCompleted(); }, IppJobState::completed, "job-completed-successfully"},
        {"canceled, then completed by the job handler", [](IppJob &j) { j.cancel(); j.markCompleted(); },
         IppJobState::completed, "job-completed-successfully"},
        {"ended, then a new document", [](IppJob &j) { j.abort(); j.markProcessing(); }, IppJobState::processing, "none"},
    };
    for (const Case &c : cases) {
        auto job = printer.createJob(QByteArray("doc"), request({}));
        EXPECT_EQ(job->stateReasons, QStringList{"none"}) << c.label; // a job made with its document
        c.transition(*job);
        EXPECT_EQ(job->state, c.state) << c.label;
        EXPECT_EQ(reasons(*job), std::vector<IppValue>{c.reason}) << c.label;
        EXPECT_FALSE(job->awaitingDocument()) << c.label;
    }
}

TEST_F(IppModelTest, JobsWithoutDocumentExpireAfterFiveMinutes) {
    testing_support::LogCapture log;
    IppPrinter printer(QStringLiteral("P"), kUri);
    auto early = printer.createJob({}, request({}));
    clock.advanceMs(60'000);
    auto late = printer.createJob({}, request({}));
    auto printing = printer.createJob(QByteArray("doc"), request({}));
    printing->markProcessing();
    auto canceled = printer.createJob({}, request({}));
    canceled->cancel();
    EXPECT_EQ(printer.awaitingDocumentCount(), 2u);

    clock.advanceMs(IppPrinter::kAwaitingDocumentMs - 60'000 - 1);
    printer.expireAwaitingJobs();
    EXPECT_EQ(early->state, IppJobState::pending);

    clock.advanceMs(1);
    printer.expireAwaitingJobs();
    EXPECT_EQ(early->state, IppJobState::aborted);
    EXPECT_EQ(early->stateReasons, QStringList{"aborted-by-system"});
    EXPECT_TRUE(log.contains(QStringLiteral("[IppPrinter] Job #%1 aborted: no document within 5 minutes").arg(early->id)));
    EXPECT_EQ(late->state, IppJobState::pending);
    EXPECT_EQ(printing->state, IppJobState::processing);
    EXPECT_EQ(canceled->state, IppJobState::canceled);
    EXPECT_EQ(printer.awaitingDocumentCount(), 1u);

    // a new job looks too
    clock.advanceMs(60'000);
    printer.createJob({}, request({}));
    EXPECT_EQ(late->state, IppJobState::aborted);
    EXPECT_EQ(printer.awaitingDocumentCount(), 1u);
}

TEST_F(IppModelTest, JobCreatedLineCarriesClientTextSafely) {
    testing_support::LogCapture log;
    IppPrinter printer(QStringLiteral("P"), kUri);
    const std::string forged = "a.jpg\n[IppPrinter] Job #99 created: fake from admin";
    printer.createJob({}, request({IppAttribute::of("job-name", IppTag::name, forged),
                                   IppAttribute::of("requesting-user-name", IppTag::name, std::string(20'000, 'u'))}));
    ASSERT_EQ(log.lines().size(), 1);
    const QString line = log.lines()[0];
    EXPECT_TRUE(line.startsWith(QStringLiteral("[IppPrinter] Job #1 created: a.jpg\\n[IppPrinter] Job #99 created: fake "
                                               "from admin from uuu")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    EXPECT_LT(line.size(), 400);
}

TEST_F(IppModelTest, JobTimesAndNoValues) {
    IppPrinter printer(QStringLiteral("P"), kUri);
    clock.advanceMs(5'000);
    auto job = printer.createJob({}, request({}));
    auto attrs = job->attributes({"all"});
    EXPECT_EQ(attrs.size(), 16u);
    EXPECT_EQ(find(attrs, "time-at-creation")->values[0], IppValue(int32_t(5)));
    EXPECT_EQ(find(attrs, "time-at-processing")->tag, IppTag::noValue);
    EXPECT_EQ(find(attrs, "date-time-at-processing")->tag, IppTag::noValue);
    EXPECT_EQ(find(attrs, "time-at-completed")->tag, IppTag::noValue);

    clock.advanceMs(2'999);
    job->markProcessing();
    attrs = job->attributes({"time-at-processing"});
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].tag, IppTag::integer);
    EXPECT_EQ(attrs[0].values[0], IppValue(int32_t(7))); // 7.999 s, truncated

    clock.advanceMs(1'000);
    job->documentData = QByteArray("bytes");
    job->markCompleted();
    attrs = job->attributes({"date-time-at-completed"});
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].name, "date-time-at-completed");
    EXPECT_EQ(std::get<QDateTime>(attrs[0].values[0]), clock.now());
    EXPECT_TRUE(job->documentData.isEmpty());
    EXPECT_EQ(job->state, IppJobState::completed);

    // an aborted job drops its bytes and never gets a completion time
    auto aborted = printer.createJob(QByteArray("doc"), request({}));
    aborted->abort();
    EXPECT_TRUE(aborted->documentData.isEmpty());
    attrs = aborted->attributes({"job-state", "time-at-completed"});
    EXPECT_EQ(names(attrs), (std::vector<std::string>{"job-state", "time-at-completed"}));
    EXPECT_EQ(attrs[0].values[0], IppValue(int32_t(8)));
    EXPECT_EQ(attrs[1].tag, IppTag::noValue);

    // transitions never look at the state: a canceled job can still complete
    auto canceled = printer.createJob({}, request({}));
    canceled->cancel();
    canceled->markCompleted();
    EXPECT_EQ(canceled->state, IppJobState::completed);
}

TEST_F(IppModelTest, EndedJobsBeyondOneHundredAreDropped) {
    IppPrinter printer(QStringLiteral("P"), kUri);
    for (int i = 0; i < 100; ++i)
        printer.createJob({}, request({}));
    printer.jobs.front()->markCompleted();
    printer.createJob({}, request({}));
    ASSERT_EQ(printer.jobs.size(), 100u);
    EXPECT_EQ(printer.jobs.front()->id, 2);
    EXPECT_EQ(printer.jobs.back()->id, 101);

    // nothing ended: the list grows
    printer.createJob({}, request({}));
    EXPECT_EQ(printer.jobs.size(), 101u);
    // two ended in the middle: both go at the next creation
    printer.jobs[10]->cancel();
    printer.jobs[20]->abort();
    printer.createJob({}, request({}));
    EXPECT_EQ(printer.jobs.size(), 100u);
    EXPECT_EQ(printer.getJob(12), nullptr);
    EXPECT_EQ(printer.getJob(22), nullptr);
    EXPECT_EQ(printer.lastJobId, 103);
}
