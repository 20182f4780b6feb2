// The printing channel against a real CUPS scheduler: a file queue (stopped with
// cupsdisable, so its jobs stay in the spool where we can read them) and an IPP
// Everywhere queue on ippeveprinter, which keeps every document it receives.
#include "channel_support.h"
#include "support/wait_until.h"
#include "device_mode.h"
#include "native_print_log.h"
#include "print_lab.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <atomic>
#include <mutex>

using namespace host_testing;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

// One lab serves the whole suite. Tests that change queues (lpadmin, cupsreject) undo the change
// themselves, because later tests see the same scheduler.
PrintLab *lab = nullptr;

class CupsPrinting : public ::testing::Test {
public:
    // The environment is set only when the lab started. Otherwise each test stops in SetUp with
    // the lab's error.
    static void SetUpTestSuite() {
        lab = new PrintLab;
        if (lab->error().isEmpty()) {
            // CUPS_SERVER is process-wide, so libcups in the channel's workers and in the test's
            // own cupsGetJobs2 calls both reach the lab's scheduler.
            qputenv("CUPS_SERVER", lab->socketPath().toUtf8());
            // A user default in ~/.cups/lpoptions would override the scheduler's.
            qputenv("HOME", (lab->cupsDir() + QStringLiteral("/home")).toUtf8());
            QString out;
            // The command's output is ignored, and SetUp does not check its result.
            lab->cupsCommand(QStringLiteral("cupsdisable"), {lab->fileQueue()}, &out);
        }
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }

protected:
    void SetUp() override {
        // A fatal failure in SetUp stops the test body from running.
        ASSERT_TRUE(lab->error().isEmpty()) << lab->error().toStdString();
        // Collects every log line so tests can look for the channel's console messages.
        _sink = host::addLogSink([this](const QString &line) {
            std::lock_guard lock(_mutex);
            _lines.append(line);
        });
    }
    // The sink captures this, so it must be removed before the fixture is destroyed.
    void TearDown() override { host::removeLogSink(_sink); }

    // Returns a copy taken under the lock, so callers can search it while workers keep logging.
    QStringList lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

    // Writes a solid-colour image into the temporary directory, as JPEG at quality 90 unless a
    // format is given.
    QString image(const QString &name, int w, int h, QColor colour, const char *format = "JPG") {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = _dir.path() + QLatin1Char('/') + name;
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(img.save(path, format, 90));
        return path;
    }

    QVariantMap printArgs(const QString &printer, const QString &path) {
        return {{QStringLiteral("printerName"), printer}, {QStringLiteral("imagePath"), path}};
    }

    // Jobs of a queue still waiting (the file queue is stopped), oldest first.
    QList<int> pendingJobs(const QString &queue) {
        cups_job_t *jobs = nullptr;
        // A myjobs of 0 asks for every user's jobs, and only active ones. The stopped file queue
        // keeps its jobs active.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
        QList<int> ids;
        for (int i = 0; i < n; ++i)
            ids.append(jobs[i].id);
        cupsFreeJobs(n, jobs);
        // Sorted by job id so callers can take the newest with last() and index new jobs after the
        // earlier count.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The caller owns the returned response, which is null on failure, and must ippDelete it.
    // cupsDoRequest frees the request itself.
    ipp_t *jobAttributes(int id) {
        ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                     QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8().constData());
        // Asks for every job attribute, so the test can check copies, media and orientation.
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
        return cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    }

    // The document of a spooled job, as CUPS stored it.
    QImage spooledDocument(int id) {
        QImage img;
        // The document file is named after the job id, zero-padded to five digits, with a
        // first-document suffix. Job 42 reads d00042-001. It is loaded as PNG, so a missing file
        // gives a null image.
        img.load(lab->cupsDir() + QStringLiteral("/spool/d%1-001").arg(id, 5, 10, QLatin1Char('0')), "PNG");
        return img;
    }

    // Declared before under, so under is destroyed first and its waitForIdle runs while the test's
    // images still exist.
    QTemporaryDir _dir;
    ChannelUnderTest under;
    std::mutex _mutex;
    QStringList _lines;
    int _sink = 0;
};

// Returns the code of the first size whose name contains fragment, or -1 when none does.
int codeOf(const QVariantList &sizes, const QString &fragment) {
    for (const QVariant &v : sizes)
        if (v.toMap().value(QStringLiteral("name")).toString().contains(fragment))
            return v.toMap().value(QStringLiteral("code")).toInt();
    return -1;
}

// Checks that status and isDefault come out as int and bool. The stopped file queue reports status
// 3, and the accepting default queue reports 1 and isDefault.
TEST_F(CupsPrinting, ListShowsEveryQueueWithItsStatusAndTheDefault) {
    const QVariantList list = under.call(QStringLiteral("list")).value.toList();
    QMap<QString, QVariantMap> byName;
    for (const QVariant &v : list)
        byName.insert(v.toMap().value(QStringLiteral("name")).toString(), v.toMap());
    ASSERT_TRUE(byName.contains(lab->fileQueue()));
    ASSERT_TRUE(byName.contains(lab->eveQueue()));
    const QVariantMap file = byName.value(lab->fileQueue()), eve = byName.value(lab->eveQueue());
    EXPECT_EQ(file.value(QStringLiteral("status")).toInt(), 3); // stopped: needs attention
    EXPECT_EQ(eve.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_FALSE(file.value(QStringLiteral("isDefault")).toBool());
    EXPECT_TRUE(eve.value(QStringLiteral("isDefault")).toBool());
    EXPECT_EQ(file.value(QStringLiteral("driverName")).toString(), QStringLiteral("Velloway Test File Printer"));
    EXPECT_EQ(file.value(QStringLiteral("status")).typeId(), QMetaType::Int);
    EXPECT_EQ(file.value(QStringLiteral("isDefault")).typeId(), QMetaType::Bool);

    // A queue that refuses jobs is disconnected.
    QString out;
    // cupsreject makes the queue refuse jobs. That must show up as status 0 in the next list.
    ASSERT_TRUE(lab->cupsCommand(QStringLiteral("cupsreject"), {lab->eveQueue()}, &out)) << out.toStdString();
    const QVariantList rejected = under.call(QStringLiteral("list")).value.toList();
    // The queue is accepted again before the results are checked, so later tests see it taking
    // jobs.
    lab->cupsCommand(QStringLiteral("cupsaccept"), {lab->eveQueue()}, &out);
    for (const QVariant &v : rejected) {
        if (v.toMap().value(QStringLiteral("name")) == lab->eveQueue()) {
            EXPECT_EQ(v.toMap().value(QStringLiteral("status")).toInt(), 0);
        }
    }
}

// Advertises a network printer over DNS-SD and confirms it is visible. list must still return
// exactly the two lab queues, so tests that add queues must delete them.
TEST_F(CupsPrinting, ListHoldsOnlyTheSchedulersQueuesNotNetworkPrinters) {
    // A printer that DNS-SD advertises in the namespace, with no queue in our scheduler.
    ASSERT_TRUE(lab->startNetworkPrinter(QStringLiteral("Velloway Net"))) << lab->error().toStdString();
    QString browsed;
    // Make sure libcups could see it: ippfind browses the same DNS-SD as libcups does. The
    // shared daemon is busy with other tests' registrations, so each look gets some seconds.
    const bool advertised = waitUntil([&] {
        QProcess find;
        find.start(QStringLiteral("ippfind"), {QStringLiteral("-T"), QStringLiteral("5"), QStringLiteral("--name"),
                                               QStringLiteral("Velloway Net"), QStringLiteral("--print-name")});
        find.waitForFinished(15000);
        browsed = QString::fromUtf8(find.readAllStandardOutput());
        return browsed.contains(QStringLiteral("Velloway Net"));
    }, 90s);
    // On failure the test prints the tail of the printer's log and of avahi-browse -apt, capped at
    // 4000 characters each.
    if (!advertised) {
        QProcess browse;
        browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-apt")});
        browse.waitForFinished(15000);
        FAIL() << "the network printer was never advertised\nippeveprinter: "
               << lab->networkPrinterLog().right(4000).toStdString() << "\navahi-browse -apt:\n"
               << QString::fromUtf8(browse.readAll()).right(4000).toStdString();
    }

    QStringList names;
    for (const QVariant &v : under.call(QStringLiteral("list")).value.toList())
        names.append(v.toMap().value(QStringLiteral("name")).toString());
    // Sorted and joined so the comparison ignores list order and a mismatch prints readable names.
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(),
              QStringList({lab->eveQueue(), lab->fileQueue()}).join(QLatin1Char(',')).toStdString());
}

TEST_F(CupsPrinting, SizesAndResolutionMatchTheQueue) {
    const QVariantList sizes = under.call(QStringLiteral("supportedSizes"),
                                          QVariantMap{{QStringLiteral("printerName"), lab->fileQueue()}})
                                   .value.toList();
    // The file queue's PPD offers four sizes, checked in the order the channel returns them.
    ASSERT_EQ(sizes.size(), 4);
    const struct {
        double w, h;
        int code;
    } expected[] = {{101.6, 152.4, host::derivedPaperCode("na_index-4x6_4x6in")},
                    {127.0, 177.8, host::derivedPaperCode("na_5x7_5x7in")},
                    {209.9, 297.04, 9},
                    {215.9, 279.4, 1}};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap m = sizes[i].toMap();
        // Widths and heights in millimetres must agree within 0.01 mm.
        EXPECT_NEAR(m.value(QStringLiteral("widthMm")).toDouble(), expected[i].w, 0.01) << i;
        EXPECT_NEAR(m.value(QStringLiteral("heightMm")).toDouble(), expected[i].h, 0.01) << i;
        EXPECT_EQ(m.value(QStringLiteral("code")).toInt(), expected[i].code) << i;
        EXPECT_EQ(m.value(QStringLiteral("widthMm")).typeId(), QMetaType::Double);
        EXPECT_FALSE(m.value(QStringLiteral("name")).toString().isEmpty());
    }
    // The same answer twice: codes are stable.
    EXPECT_EQ(under.call(QStringLiteral("supportedSizes"), QVariantMap{{QStringLiteral("printerName"), lab->fileQueue()}})
                  .value.toList(),
              sizes);
    // getDpi answers a two-element list of horizontal and vertical resolution.
    EXPECT_EQ(under.call(QStringLiteral("getDpi"), QVariantMap{{QStringLiteral("printerName"), lab->fileQueue()}}).value.toList(),
              (QVariantList{300, 300}));
    // The IPP Everywhere queue offers three sizes.
    EXPECT_EQ(under.call(QStringLiteral("supportedSizes"), QVariantMap{{QStringLiteral("printerName"), lab->eveQueue()}})
                  .value.toList()
                  .size(),
              3);
}

TEST_F(CupsPrinting, ANameWithAnAccentComesBackAsUtf8AndNamesTheSameQueue) {
    // The name contains U+00E9 twice. It must come back from list as the same UTF-8 string and
    // work as a printerName.
    const QString name = QStringLiteral("Photo-\u00e9t\u00e9");
    QString out;
    // Creates and enables (-E) a queue with the file queue's PPD, so it should offer the same four
    // sizes.
    ASSERT_TRUE(lab->cupsCommand(QStringLiteral("lpadmin"),
                                 {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                                  QStringLiteral("file://") + lab->cupsDir() + QStringLiteral("/output/accent.out"),
                                  QStringLiteral("-P"), lab->fileQueuePpd()},
                                 &out))
        << out.toStdString();
    bool listed = false;
    for (const QVariant &v : under.call(QStringLiteral("list")).value.toList())
        listed = listed || v.toMap().value(QStringLiteral("name")).toString() == name;
    const int sizes = under.call(QStringLiteral("supportedSizes"), QVariantMap{{QStringLiteral("printerName"), name}})
                          .value.toList()
                          .size();
    // The queue is deleted before the assertions run. A failure cannot leave it behind to break
    // the exact list in other tests.
    lab->cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name}, &out);
    EXPECT_TRUE(listed);
    EXPECT_EQ(sizes, 4);
}

TEST_F(CupsPrinting, AnUnknownPrinterGetsNeutralAnswersAndItsOwnPrintCode) {
    // Both a name no queue has and the empty name must get neutral query answers.
    for (const QString &name : {QStringLiteral("no-such-printer"), QString()}) {
        const QVariantMap args{{QStringLiteral("printerName"), name}};
        EXPECT_EQ(under.call(QStringLiteral("supportedSizes"), args).value.toList(), QVariantList{});
        EXPECT_EQ(under.call(QStringLiteral("getDpi"), args).value.toList(), (QVariantList{0, 0}));
        EXPECT_TRUE(under.call(QStringLiteral("getDefaultConfig"), args).value.isNull());
        EXPECT_TRUE(under.call(QStringLiteral("configure"), args).value.isNull());
        // Not the disk-problem code 3: an empty name never falls back to the default queue.
        const MethodReply print = under.call(QStringLiteral("print"), printArgs(name, image(QStringLiteral("u.jpg"), 60, 40, Qt::red)));
        // The image is valid, so detail 13 comes from the missing printer and not from the image
        // checks.
        EXPECT_EQ(print.details.toInt(), 13);
    }
}

TEST_F(CupsPrinting, APortraitPhotoOnALandscape4x6IsTurnedAndFillsThePage) {
    // Top quarter red, rest blue: after a quarter turn clockwise the red is on the right.
    QImage photo(4000, 6000, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    for (int y = 0; y < 1500; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(photo.scanLine(y)), 4000, qRgb(255, 0, 0));
    const QString path = _dir.path() + QStringLiteral("/portrait.jpg");
    ASSERT_TRUE(photo.save(path, "JPG", 95));

    const QVariantMap nameArg{{QStringLiteral("printerName"), lab->eveQueue()}};
    const QVariantList sizes = under.call(QStringLiteral("supportedSizes"), nameArg).value.toList();
    // The 4x6 code is derived, so it is looked up by name instead of being hard-coded.
    const int code4x6 = codeOf(sizes, QStringLiteral("4 x 6"));
    ASSERT_GT(code4x6, 0);
    // The queue's default settings must round-trip through DeviceMode before they are passed back
    // as configuration.
    const QByteArray config = under.call(QStringLiteral("getDefaultConfig"), nameArg).value.toByteArray();
    ASSERT_TRUE(host::DeviceMode::fromBytes(config).has_value());

    // Records the spool's files before printing, so only a file that appears afterwards counts as
    // this job's document.
    const QSet<QString> before = QSet<QString>(QDir(lab->eveSpool()).entryList(QDir::Files).begin(),
                                               QDir(lab->eveSpool()).entryList(QDir::Files).end());
    QVariantMap args = printArgs(lab->eveQueue(), path);
    // Orientation 1 asks for the landscape 4x6 page, 1800 px wide.
    args.insert(QStringLiteral("orientation"), 1);
    args.insert(QStringLiteral("size"), code4x6);
    args.insert(QStringLiteral("configuration"), config);
    const MethodReply reply = under.call(QStringLiteral("print"), args);
    ASSERT_TRUE(reply.isSuccess()) << reply.details.toInt();
    EXPECT_EQ(reply.value, QVariant(0));

    QString received;
    // Waits for a new PNG that also loads with a positive width, so a file still being written is
    // not taken as the result.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &f : QDir(lab->eveSpool()).entryList(QDir::Files))
            if (!before.contains(f) && f.endsWith(QStringLiteral(".png")) && QImage(lab->eveSpool() + QLatin1Char('/') + f).width() > 0)
                received = lab->eveSpool() + QLatin1Char('/') + f;
        return !received.isEmpty();
    })) << "ippeveprinter received nothing";
    const QImage page(received);
    // Turned to 6000x4000, the photo scales by 0.3 to exactly 1800x1200. Its red quarter becomes
    // 1500 * 0.3 = 450 columns, x 1350 to 1799, so x 1400 is red and x 1300 blue.
    ASSERT_EQ(page.size(), QSize(1800, 1200)); // 6 x 4 in at 300 dpi
    EXPECT_NEAR(page.logicalDpiX(), 300, 1);
    auto isRed = [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; };
    auto isBlue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; };
    for (int y : {0, 600, 1199}) {
        EXPECT_TRUE(isRed(page.pixel(1799, y))) << y;   // the photo's top, now on the right
        EXPECT_TRUE(isRed(page.pixel(1400, y))) << y;
        EXPECT_TRUE(isBlue(page.pixel(0, y))) << y;     // fills to the left edge
        EXPECT_TRUE(isBlue(page.pixel(1300, y))) << y;
    }
    const QStringList log = lines();
    EXPECT_TRUE(log.contains(QStringLiteral("[NATIVE PRINT] Rotating: image/page orientation mismatch")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NATIVE PRINT] Scale: 0.3, Scaled: 1800x1200")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NATIVE PRINT] === PRINT END (result=0) ===")));
}

// The left and right margins together leave no printable width. The channel must fail with detail
// 4 before submitting anything.
TEST_F(CupsPrinting, MarginsThatLeaveNothingEndWithCode4AndNoJob) {
    const QList<int> before = pendingJobs(lab->fileQueue());
    QVariantMap args = printArgs(lab->fileQueue(), image(QStringLiteral("m.jpg"), 400, 600, Qt::green));
    args.insert(QStringLiteral("orientation"), 1); // 4x6 landscape: 1800 px wide
    args.insert(QStringLiteral("marginLeft"), 80);
    args.insert(QStringLiteral("marginRight"), 80);
    const MethodReply reply = under.call(QStringLiteral("print"), args);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.details.toInt(), 4);
    EXPECT_TRUE(lines().contains(QStringLiteral("[NATIVE PRINT] ERROR: Printable area is zero or negative!")));
    // An unchanged pending list proves no job reached the queue.
    EXPECT_EQ(pendingJobs(lab->fileQueue()), before);
}

// No size is given, so the queue's 4x6 default applies: 1200x1800 at 300 dpi. The 400x600 photo
// then scales by exactly 3, and its 40 px red frame becomes 120 px at every edge.
TEST_F(CupsPrinting, NegativeMarginsPrintLikeNoMargins) {
    // A green photo in a red frame: the frame reaches the page's edges only when the
    // photo is fitted to the page, not blown up past it.
    QImage photo(400, 600, QImage::Format_RGB32);
    photo.fill(Qt::red);
    for (int y = 40; y < 560; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(photo.scanLine(y)) + 40, 320, qRgb(0, 255, 0));
    const QString path = _dir.path() + QStringLiteral("/framed.png");
    ASSERT_TRUE(photo.save(path, "PNG"));

    const QList<int> before = pendingJobs(lab->fileQueue());
    QVariantMap args = printArgs(lab->fileQueue(), path);
    // All four margins are -100, which the channel must treat as 0 rather than as room beyond the
    // page.
    for (const char *side : {"marginTop", "marginBottom", "marginLeft", "marginRight"})
        args.insert(QString::fromLatin1(side), -100);
    ASSERT_TRUE(under.call(QStringLiteral("print"), args).isSuccess());
    const QList<int> after = pendingJobs(lab->fileQueue());
    ASSERT_EQ(after.size(), before.size() + 1);
    const QImage page = spooledDocument(after.last());
    ASSERT_EQ(page.size(), QSize(1200, 1800));
    auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60; };
    // Points 5 px inside each edge fall inside the scaled 120 px frame only when the photo is
    // fitted exactly.
    for (const QPoint p : {QPoint(5, 900), QPoint(1194, 900), QPoint(600, 5), QPoint(600, 1794)})
        EXPECT_TRUE(isRed(page.pixel(p))) << p.x() << "," << p.y();
    EXPECT_TRUE(lines().contains(QStringLiteral("[NATIVE PRINT] Negative margins count as 0")));
    EXPECT_TRUE(lines().contains(QStringLiteral("[NATIVE PRINT] Margins (px): T=0 B=0 L=0 R=0")));
}

TEST_F(CupsPrinting, AFineQueueGetsAPageOfAtMostOneHundredMegapixels) {
    // The file queue's printer at 1200 dpi: A4 inside its edges would be 120 megapixels.
    QFile ppd(lab->fileQueuePpd());
    ASSERT_TRUE(ppd.open(QIODevice::ReadOnly));
    QByteArray text = ppd.readAll();
    // Rewrites every resolution mention in a copy of the PPD from 300 to 1200 dpi.
    text.replace("300dpi", "1200dpi").replace("300 DPI", "1200 DPI").replace("[300 300]", "[1200 1200]");
    const QString finePpd = _dir.path() + QStringLiteral("/fine.ppd");
    QFile out(finePpd);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    const QString queue = QStringLiteral("velloway-fine");
    QString output;
    ASSERT_TRUE(lab->cupsCommand(QStringLiteral("lpadmin"),
                                 {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                  QStringLiteral("file://") + lab->cupsDir() + QStringLiteral("/output/fine.out"),
                                  QStringLiteral("-P"), finePpd},
                                 &output))
        << output.toStdString();
    // Stopped like the file queue, so its job stays in the spool for inspection.
    lab->cupsCommand(QStringLiteral("cupsdisable"), {queue}, &output);
    ASSERT_EQ(under.call(QStringLiteral("getDpi"), QVariantMap{{QStringLiteral("printerName"), queue}}).value.toList(),
              (QVariantList{1200, 1200}));

    QVariantMap args = printArgs(queue, image(QStringLiteral("fine.jpg"), 60, 40, Qt::magenta));
    // Passes the new queue's default configuration as returned, so its 1200 dpi settings drive the
    // job.
    args.insert(QStringLiteral("configuration"),
                under.call(QStringLiteral("getDefaultConfig"), QVariantMap{{QStringLiteral("printerName"), queue}}).value);
    args.insert(QStringLiteral("size"), 9); // A4
    const MethodReply reply = under.call(QStringLiteral("print"), args);
    const QList<int> jobs = pendingJobs(queue);
    // Deletes the queue when the test exits, even through a failed ASSERT. The job list is read
    // before any assertion can return.
    const auto removeQueue = qScopeGuard([&] { lab->cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}, &output); });
    ASSERT_TRUE(reply.isSuccess()) << reply.details.toInt();
    ASSERT_EQ(jobs.size(), 1);

    const QStringList log = lines();
    // Exactly one line must announce the reduced composition resolution, and it must mention the
    // queue's 1200x1200.
    const QStringList lowered = log.filter(QStringLiteral("is over 100 megapixels, composing it at"));
    ASSERT_EQ(lowered.size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lowered.first().contains(QStringLiteral("at 1200x1200 dpi")));
    const QStringList dpi = log.filter(QStringLiteral("[NATIVE PRINT] DPI: "));
    ASSERT_EQ(dpi.size(), 1);
    // Takes the last space-separated word of the DPI line and the part before 'x'. For example,
    // "1095x1095" gives 1095.
    const int composed = dpi.first().section(QLatin1Char(' '), -1).section(QLatin1Char('x'), 0, 0).toInt();
    EXPECT_LT(composed, 1200);
    EXPECT_GT(composed, 1000);
    // The spooled page itself, read from its header only.
    const QSize page = QImageReader(lab->cupsDir() + QStringLiteral("/spool/d%1-001").arg(jobs.first(), 5, 10, QLatin1Char('0')), "PNG").size();
    ASSERT_TRUE(page.isValid());
    // The composed page must sit just under the 100-megapixel cap, not far below it.
    EXPECT_LE(qint64(page.width()) * page.height(), 100'000'000);
    EXPECT_GT(qint64(page.width()) * page.height(), 95'000'000);
}

// Starts from the queue's defaults (4x6 media) and switches the colour mode. It then asks for two
// copies, A4 and portrait, and reads the settings back from the job's IPP attributes.
TEST_F(CupsPrinting, TheJobCarriesTitleMediaCopiesAndOrientationFromTheSettings) {
    const QVariantMap nameArg{{QStringLiteral("printerName"), lab->fileQueue()}};
    auto mode = host::DeviceMode::fromBytes(under.call(QStringLiteral("getDefaultConfig"), nameArg).value.toByteArray());
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(mode->option("media"), "na_index-4x6_4x6in");
    mode->setOption("print-color-mode", "monochrome");

    const QList<int> before = pendingJobs(lab->fileQueue());
    QVariantMap args = printArgs(lab->fileQueue(), image(QStringLiteral("a4.png"), 300, 200, Qt::yellow, "PNG"));
    args.insert(QStringLiteral("configuration"), mode->toBytes());
    args.insert(QStringLiteral("copies"), 2);
    args.insert(QStringLiteral("size"), 9); // A4
    args.insert(QStringLiteral("orientation"), 0);
    ASSERT_TRUE(under.call(QStringLiteral("print"), args).isSuccess());
    const QList<int> after = pendingJobs(lab->fileQueue());
    ASSERT_EQ(after.size(), before.size() + 1);

    ipp_t *job = jobAttributes(after.last());
    ASSERT_NE(job, nullptr);
    // Gives an empty array for a missing attribute, and number gives -1, so a missing attribute
    // fails the comparison instead of crashing.
    auto text = [&](const char *name) {
        ipp_attribute_t *a = ippFindAttribute(job, name, IPP_TAG_ZERO);
        return a ? QByteArray(ippGetString(a, 0, nullptr)) : QByteArray();
    };
    auto number = [&](const char *name) {
        ipp_attribute_t *a = ippFindAttribute(job, name, IPP_TAG_ZERO);
        return a ? ippGetInteger(a, 0) : -1;
    };
    EXPECT_EQ(text("job-name"), "Velloway Photo");
    EXPECT_EQ(number("copies"), 2);
    EXPECT_EQ(number("orientation-requested"), IPP_ORIENT_PORTRAIT);
    EXPECT_EQ(text("print-color-mode"), "monochrome");
    ipp_attribute_t *media = ippFindAttribute(job, "media", IPP_TAG_ZERO);
    ipp_attribute_t *mediaCol = ippFindAttribute(job, "media-col", IPP_TAG_BEGIN_COLLECTION);
    // The media may be stored as a media keyword or as a media-col collection. The keyword is
    // checked only when present.
    ASSERT_TRUE(media || mediaCol);
    if (media) {
        EXPECT_EQ(QByteArray(ippGetString(media, 0, nullptr)), "iso_a4_210x297mm");
    }
    // Frees the response from jobAttributes.
    ippDelete(job);

    // A4 at 300 dpi inside its unprintable edges, portrait.
    const QImage page = spooledDocument(after.last());
    // A full A4 sheet at 300 dpi would be about 2480 x 3508, so the smaller page shows the edges
    // were excluded.
    EXPECT_EQ(page.size(), QSize(2329, 3208));
}

TEST_F(CupsPrinting, ADamagedConfigurationIsIgnoredAndTheQueueDefaultsPrint) {
    QByteArray damaged = host::DeviceMode().toBytes();
    // One extra byte makes the stated length disagree with the real one, so the whole
    // configuration must be ignored and logged once.
    damaged.append(char(0)); // the stated length no longer matches
    const QList<int> before = pendingJobs(lab->fileQueue());
    QVariantMap args = printArgs(lab->fileQueue(), image(QStringLiteral("d.jpg"), 200, 300, Qt::cyan));
    args.insert(QStringLiteral("configuration"), damaged);
    args.insert(QStringLiteral("copies"), 4); // only applied with usable settings
    args.insert(QStringLiteral("size"), 9);
    ASSERT_TRUE(under.call(QStringLiteral("print"), args).isSuccess());
    const QList<int> after = pendingJobs(lab->fileQueue());
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(lines().filter(QStringLiteral("Invalid configuration vector ignored")).size() == 1);
    ipp_t *job = jobAttributes(after.last());
    ASSERT_NE(job, nullptr);
    ipp_attribute_t *copies = ippFindAttribute(job, "copies", IPP_TAG_INTEGER);
    // With the settings ignored, copies is absent or 1, never the requested 4.
    EXPECT_TRUE(!copies || ippGetInteger(copies, 0) == 1);
    ippDelete(job);
    // The requested A4 code is dropped along with the settings.
    EXPECT_EQ(spooledDocument(after.last()).size(), QSize(1200, 1800)); // the queue's 4x6
}

TEST_F(CupsPrinting, PrintsIssuedTogetherReachCupsInCallOrder) {
    const QList<int> before = pendingJobs(lab->fileQueue());
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    // The callbacks bump an atomic counter that the wait below polls.
    std::atomic_int answered{0};
    for (int i = 0; i < 3; ++i) {
        // The first is the biggest, so a parallel run would finish it last.
        const int w = i == 0 ? 3000 : 300;
        under.registry.invoke(host::kPrintingChannel, QStringLiteral("print"),
                              printArgs(lab->fileQueue(), image(QStringLiteral("o%1.png").arg(i), w, w * 3 / 2, colours[i], "PNG")),
                              [&](const MethodReply &r) {
                                  EXPECT_TRUE(r.isSuccess());
                                  ++answered;
                              });
    }
    // Large images get up to 120 seconds for all three answers.
    ASSERT_TRUE(waitUntil([&] { return answered == 3; }, 120s));
    const QList<int> after = pendingJobs(lab->fileQueue());
    ASSERT_EQ(after.size(), before.size() + 3);
    for (int i = 0; i < 3; ++i) {
        // Relies on pendingJobs sorting ids, so the jobs past the earlier count are this test's,
        // in submission order.
        const QImage page = spooledDocument(after[before.size() + i]);
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(QColor(page.pixel(page.width() / 2, page.height() / 2)).name(), colours[i].name()) << i;
    }
}

TEST_F(CupsPrinting, TwentyListCallsAtOnceAreEachAnsweredOnce) {
    std::atomic_int answers{0};
    QList<int> counts(20, 0);
    for (int i = 0; i < 20; ++i)
        under.registry.invoke(host::kPrintingChannel, QStringLiteral("list"), {}, [&, i](const MethodReply &r) {
            EXPECT_EQ(r.value.toList().size(), 2);
            ++counts[i];
            ++answers;
        });
    ASSERT_TRUE(waitUntil([&] { return answers == 20; }));
    // After all 20 have answered, waiting for idle work and processing events lets any late extra
    // reply arrive before the counts are checked.
    under.channel.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 20);
    for (int c : counts)
        EXPECT_EQ(c, 1);
}

// The fake presenter records the settings it was shown. It then cancels with nullopt, or returns
// those settings with copies set to 5, depending on confirm.
TEST_F(CupsPrinting, ConfigureAnswersNullOnCancelAndTheChosenSettingsOnOk) {
    std::optional<host::DeviceMode> shownWith;
    bool confirm = false;
    under.channel.setOptionsPresenter([&](const host::QueueInfo &queue, const host::DeviceMode &start,
                                          std::function<void(std::optional<host::DeviceMode>)> done) {
        EXPECT_EQ(queue.name, lab->fileQueue());
        shownWith = start;
        // done is called before the presenter returns, so configure's answer is ready when call()
        // starts waiting.
        if (!confirm) {
            done(std::nullopt);
            return;
        }
        host::DeviceMode chosen = start;
        chosen.copies = 5;
        done(chosen);
    });
    const MethodReply cancelled = under.call(QStringLiteral("configure"), QVariantMap{{QStringLiteral("printerName"), lab->fileQueue()}});
    EXPECT_TRUE(cancelled.isSuccess());
    EXPECT_TRUE(cancelled.value.isNull());
    ASSERT_TRUE(shownWith.has_value());
    EXPECT_EQ(shownWith->option("media"), "na_index-4x6_4x6in"); // the queue's current settings

    confirm = true;
    // A DeviceMode whose media is set to 5x7. Passed as configuration, it must become the
    // presenter's starting settings instead of the queue's.
    host::DeviceMode start;
    start.setOption("media", "na_5x7_5x7in");
    const MethodReply ok = under.call(QStringLiteral("configure"),
                                      QVariantMap{{QStringLiteral("printerName"), lab->fileQueue()},
                                                  {QStringLiteral("configuration"), start.toBytes()}});
    ASSERT_TRUE(ok.isSuccess());
    // With a configuration given, the presenter starts from it rather than from the queue's
    // current media.
    EXPECT_EQ(shownWith->option("media"), "na_5x7_5x7in");
    const auto chosen = host::DeviceMode::fromBytes(ok.value.toByteArray());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->copies, 5);
}

} // namespace
