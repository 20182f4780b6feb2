// Phone printing end to end in the test namespace: the station (print controller on the
// host's CUPS channel, events and photo controllers, web server) with an ippeveprinter
// queue of a private cupsd selected. avahi sees one virtual printer per enabled size and
// mode; ipptool and a CUPS queue print to them; each document becomes an "airprint" photo
// and a job at the queue, and bad documents leave nothing behind.
#include "print_lab.h"
#include "printing_channel.h"
#include "urf_samples.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "ipp/ipp_advertiser.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/paths.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "server/received_ipp_job.h"
#include "server/web_server_controller.h"

#include "platform/net/net_test_util.h"
#include "support/ipptool_runner.h"
#include "support/sample_photo.h"
#include "phone_test_util.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QTransform>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>
#include <QThread>
#include <QScopeGuard>
#include <QUuid>

#include <atomic>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/mount.h>

using namespace testing_support;
using nlohmann::ordered_json;
using phone_test::kNamespaceWaitLimit;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

host_testing::PrintLab *lab = nullptr;

QByteArray jpegOf(const QImage &image) { return phone_test::encoded(image, "JPEG"); }
QByteArray pngOf(const QImage &image) { return phone_test::encoded(image, "PNG"); }
using phone_test::gzipOf;
using phone_test::gzipOfZeros;
using phone_test::peakResidentBytes;
using phone_test::resetPeakResident;

// A Print-Job encoded by libcups around the document bytes exactly as given (ipptool would
// unpack a gzip file before sending it), posted with curl; the answer's status and job id.
ssize_t readMemory(void *context, ipp_uchar_t *buffer, size_t wanted) {
    auto *r = static_cast<std::pair<const QByteArray *, qsizetype> *>(context);
    const qsizetype n = std::min<qsizetype>(qsizetype(wanted), r->first->size() - r->second);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, r->first->constData() + r->second, size_t(n));
    r->second += n;
    return n;
}
ssize_t writeMemory(void *context, ipp_uchar_t *buffer, size_t count) {
    static_cast<QByteArray *>(context)->append(reinterpret_cast<const char *>(buffer), qsizetype(count));
    return ssize_t(count);
}
struct PostAnswer {
    int status = -1;
    int jobId = 0;
    int jobState = 0;
};
QByteArray printJobBody(const QString &uri, const QByteArray &document, const char *format, const char *compression) {
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "guest");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "phone photo");
    if (*format)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    if (compression)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, compression);
    QByteArray body;
    ippWriteIO(&body, writeMemory, 1, nullptr, request);
    ippDelete(request);
    return body + document;
}

// The IPP answer curl printed.
PostAnswer answerOf(const QByteArray &out) {
    PostAnswer answer;
    ipp_t *response = ippNew();
    std::pair<const QByteArray *, qsizetype> reader{&out, 0};
    if (ippReadIO(&reader, readMemory, 1, nullptr, response) == IPP_STATE_DATA) {
        answer.status = ippGetStatusCode(response);
        if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            answer.jobId = ippGetInteger(id, 0);
        if (ipp_attribute_t *state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
            answer.jobState = ippGetInteger(state, 0);
    }
    ippDelete(response);
    return answer;
}

// curl's arguments to post the file, from a loopback address of its own when given.
QStringList curlPostArgs(const QString &uri, const QString &file, const QString &from = {}) {
    const QString http = QString(uri).replace(QStringLiteral("ipp://"), QStringLiteral("http://"));
    QStringList args{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("-H"),
                     QStringLiteral("Content-Type: application/ipp"), QStringLiteral("--data-binary"), u'@' + file, http};
    if (!from.isEmpty())
        args << QStringLiteral("--interface") << from;
    return args;
}

// curl posts the request in the file; the IPP answer. A station that is busy (too many
// requests in flight, or no room for the document) is asked again a moment later.
QCoro::Task<PostAnswer> postBodyFile(QString uri, QString file, QString from = {}) {
    const QStringList args = curlPostArgs(uri, file, from);
    const QString curl = QStringLiteral("curl");
    PostAnswer answer;
    for (int attempt = 0; attempt < 600; ++attempt) {
        const nettest::ProcessResult r = co_await nettest::run(curl, args, 90'000);
        answer = answerOf(r.out);
        if (answer.status != IPP_STATUS_ERROR_BUSY)
            break;
        co_await nettest::sleep(100);
    }
    co_return answer;
}

// One Print-Job posted once, whatever the answer.
PostAnswer postOnce(const QString &uri, const QByteArray &document, const char *format) {
    QTemporaryFile file;
    file.open();
    file.write(printJobBody(uri, document, format, nullptr));
    file.flush();
    return answerOf(nettest::await(nettest::run(QStringLiteral("curl"), curlPostArgs(uri, file.fileName()), 90'000)).out);
}

PostAnswer postPrintJob(const QString &uri, const QByteArray &document, const char *format, const char *compression) {
    QTemporaryFile file;
    file.open();
    file.write(printJobBody(uri, document, format, compression));
    file.flush();
    return nettest::await(postBodyFile(uri, file.fileName()));
}

// Records the threads that write the log lines containing a text.
class LineThreads {
public:
    explicit LineThreads(QString text) : _text(std::move(text)) {
        _sink = devlog::addSink([this](const QString &line) {
            if (!line.contains(_text))
                return;
            std::lock_guard lock(_mutex);
            _threads.push_back(QThread::currentThread());
        });
    }
    ~LineThreads() { devlog::removeSink(_sink); }
    std::vector<QThread *> threads() const {
        std::lock_guard lock(_mutex);
        return _threads;
    }

private:
    QString _text;
    int _sink = 0;
    mutable std::mutex _mutex;
    std::vector<QThread *> _threads;
};

// A JPEG of the picture followed by `padding` zero bytes after its end: whole as far as
// any reader can tell, and gzip packs the padding into next to nothing.
QByteArray paddedJpeg(const QImage &picture, qint64 padding) {
    QByteArray bytes = phone_test::encoded(picture, "JPEG");
    bytes.append(QByteArray(qsizetype(padding), '\0'));
    return bytes;
}

// The JPEG with `padding` bytes of comment segments between its start and its frame: all of
// it before the end of the picture.
QByteArray jpegWithComments(const QByteArray &jpeg, qint64 padding) {
    QByteArray out = jpeg.left(2);
    const QByteArray filler(65533, 'c');
    for (qint64 left = padding; left > 0; left -= filler.size())
        out += QByteArray("\xFF\xFE\xFF\xFF", 4) + filler;
    return out + jpeg.mid(2);
}

// The JPEG with its first quantization table defined again and again before it, `padding`
// bytes of it: what decoders read, but nothing a picture needs.
QByteArray jpegWithTablesAgain(const QByteArray &jpeg, qint64 padding) {
    const qsizetype at = jpeg.indexOf("\xFF\xDB");
    const QByteArray table = jpeg.mid(at, 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3])));
    return jpeg.left(at) + table.repeated(qsizetype(padding / table.size())) + jpeg.mid(at);
}

// The PNG with `padding` bytes of a private ancillary chunk (CRC and all) after its header.
QByteArray pngWithChunks(const QByteArray &png, qint64 padding) {
    const qsizetype afterHeader = 8 + 4 + 4 + 13 + 4;
    QByteArray chunk("\0\x10\0\0vpAd", 8); // 1 MiB of "vpAd"
    chunk += QByteArray(1024 * 1024, 'p');
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.constData() + 4), uInt(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((crc >> shift) & 0xFF);
    QByteArray out = png.left(afterHeader);
    for (qint64 left = padding; left > 0; left -= 1024 * 1024)
        out += chunk;
    return out + png.mid(afterHeader);
}


// Jobs the private cupsd holds for a queue, whatever their state.
int cupsJobs(const QString &queue) {
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return std::max(n, 0);
}

// avahi-browse's form of a TXT item: '"' and '\' escaped, other bytes above 126 as "\ddd".
QString avahiEscaped(const QString &text) {
    QString out;
    for (const char c : text.toUtf8()) {
        const auto b = uchar(c);
        if (b == '"' || b == '\\')
            out += QStringLiteral("\\") + QChar(b);
        else if (b < 32 || b > 126)
            out += QStringLiteral("\\%1").arg(int(b), 3, 10, QLatin1Char('0'));
        else
            out += QChar(b);
    }
    return out;
}

// ipptool's arguments for one Print-Job of a file (phone-print.test).
QStringList printArgs(const QString &uri, const QString &file, const QString &format,
                      const QString &compression = QStringLiteral("none"),
                      const QString &jobName = QStringLiteral("phone photo")) {
    return {QStringLiteral("-t"), QStringLiteral("-T"), QStringLiteral("60"), QStringLiteral("-f"), file,
            QStringLiteral("-d"), QStringLiteral("format=") + format, QStringLiteral("-d"),
            QStringLiteral("compression=") + compression, QStringLiteral("-d"), QStringLiteral("jobname=") + jobName,
            QStringLiteral("-d"), QStringLiteral("copies=1"), uri, sourcePath(QStringLiteral("tests/phone/phone-print.test"))};
}


// Files in ippeveprinter's spool (one per document it printed).
int evePrinted() {
    return int(QDir(lab->eveSpool()).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
}

class PhonePrinting : public TempHomeTest {
public:
    static void SetUpTestSuite() {
        // The queue names become the virtual printers' advertised names; other tests
        // advertise over the namespace's avahi at the same time, so these are this run's own.
        lab = new host_testing::PrintLab(true, u'-' + QUuid::createUuid().toString(QUuid::Id128).left(6));
        if (lab->error().isEmpty())
            qputenv("CUPS_SERVER", lab->socketPath().toUtf8());
        // Our dns-sd beside the other built programs.
        const QString bin = QFileInfo(binPath(QStringLiteral("dns-sd"))).absolutePath();
        qputenv("PATH", (bin + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(lab->error().isEmpty()) << lab->error().toStdString();
        db = std::make_unique<Database>(home.dataFolder() + QStringLiteral("/.velloway.db"));
        host::registerHostChannels(channels, printing);
        await(Printers::initialize(*db, &channels));
        Store settings = db->store(PrintController::settingsStoreName);
        settings.put("selectedPrinter", lab->eveQueue().toStdString());
        settings.put("confirmationPrintMode", "off");
        PrintControllerTiming timing;
        timing.pollInterval = std::chrono::hours(1);
        const ordered_json noSpoof;
        print = await(PrintController::create(nullptr, QStringLiteral("2.1.0.57"), noSpoof, *db, timing));
        ASSERT_TRUE(waitUntil([&] { return !print->printSizes.isLoading(); }, kNamespaceWaitLimit));
        ASSERT_TRUE(print->printSizes.value().has_value());

        api = await(QuillonApiController::create(*db, QStringLiteral("station-1")));
        await(api->setApiUrl(QStringLiteral("http://127.0.0.1:9"))); // never reached
        events = await(EventsController::create(*api, *db));
        PhotoControllerTiming photoTiming;
        photoTiming.cloudPollInterval = std::chrono::hours(1);
        photoTiming.autoDeleteFirstRun = std::chrono::hours(1);
        photos = await(PhotoController::create(nullptr, *api, *db, nullptr, *events, print.get(), photoTiming));

        WebServerController::Options options;
        options.ports = {freeLoopbackPort()};
        options.channels = &channels;
        options.assetsFolder = sourcePath(QStringLiteral("app/assets"));
        options.hostname = QStringLiteral("vwphone-") + QUuid::createUuid().toString(QUuid::Id128).left(6);
        options.diskRoom = std::make_shared<DiskRoom>([this] {
            const qint64 told = diskFree.load();
            // A disk the test sizes fills as the station stores documents on it.
            return told == kRealDisk ? freeDiskBytes(dataFolder()) : told - airprintBytes();
        });
        web = await(WebServerController::create(api.get(), *db, nullptr, events.get(), photos.get(), print.get(),
                                                options));
        await(web->start());
        ASSERT_TRUE(web->isRunning.value());
        port = quint16(web->port.value());
        ASSERT_TRUE(waitUntil([&] { return wantedCount() > 0 && int(web->registry.entries().size()) == wantedCount(); }, kNamespaceWaitLimit))
            << "virtual printers never came";
    }
    void TearDown() override {
        if (web) {
            await(web->stop());
            web->dispose();
        }
        web.reset();
        if (photos)
            photos->dispose();
        if (events)
            events->dispose();
        if (print)
            print->dispose();
        photos.reset();
        events.reset();
        print.reset();
        api.reset();
        Printers::reset();
    }

    int wantedCount() const {
        int n = 0;
        if (const auto &sizes = print->printSizes.value())
            for (const auto &[mode, list] : *sizes)
                n += int(list.size());
        return n;
    }
    std::shared_ptr<const VirtualPrinterEntry> entry(PrintMode mode = PrintMode::normal) const {
        for (const auto &e : web->registry.entries())
            if (e->mode == mode)
                return e;
        return nullptr;
    }
    // The normal-mode virtual printer of the 4x6 size.
    std::shared_ptr<const VirtualPrinterEntry> entry4x6() const {
        for (const auto &e : web->registry.entries())
            if (e->mode == PrintMode::normal && std::abs(e->size.widthMm() - 101.6) < 0.5 &&
                std::abs(e->size.heightMm() - 152.4) < 0.5)
                return e;
        return nullptr;
    }
    // The printer of that name from the station's listing.
    std::optional<Printer> printerNamed(const QString &name) const {
        for (const Printer &p : print->printers.value())
            if (p.name == name)
                return p;
        return std::nullopt;
    }
    // The advertised names the selected printer's enabled sizes give.
    QStringList wantedNames() const {
        QStringList names;
        if (const auto sizes = print->currentPrintSizes())
            for (const auto &[mode, list] : *sizes)
                for (const PrintSize &size : list)
                    names << IppPrinterRegistry::printerName(print->selectedPrinter.value()->name, size, mode);
        names.sort();
        return names;
    }
    QStringList entryNames() const {
        QStringList names;
        for (const auto &e : web->registry.entries())
            names << e->name;
        names.sort();
        return names;
    }
    QString uriOf(const VirtualPrinterEntry &e) const {
        return QStringLiteral("ipp://127.0.0.1:%1/ipp/print/%2").arg(port).arg(e.key);
    }

    // ipptool Print-Job of the bytes; the ipptool text report.
    QString printJob(const QString &uri, const QByteArray &document, const QString &format,
                     const QString &compression = QStringLiteral("none"), const QString &jobName = QStringLiteral("phone photo")) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vw-phone-XXXXXX.bin"));
        file.setAutoRemove(true);
        EXPECT_TRUE(file.open());
        file.write(document);
        file.flush();
        const nettest::ProcessResult r = nettest::await(
            nettest::run(QStringLiteral("ipptool"), printArgs(uri, file.fileName(), format, compression, jobName), 120'000));
        return QString::fromUtf8(r.out + r.err);
    }

    // Waits until every job of the printer has ended; its jobs.
    std::vector<std::shared_ptr<IppJob>> endedJobs(const VirtualPrinterEntry &e, std::size_t count,
                                                   std::chrono::milliseconds limit = std::chrono::minutes(2)) {
        EXPECT_TRUE(waitUntil([&] {
            if (e.printer->jobs.size() < count)
                return false;
            return std::all_of(e.printer->jobs.begin(), e.printer->jobs.end(), [](const auto &j) {
                return j->state == IppJobState::completed || j->state == IppJobState::aborted;
            });
        }, limit));
        return e.printer->jobs;
    }

    std::vector<ordered_json> airprintPhotos() {
        std::vector<ordered_json> out;
        Store store = db->store(PhotoController::photoStore);
        for (const auto &record : store.find(Finder()))
            if (record.value.value("eventcode", std::string()) == "airprint")
                out.push_back(record.value);
        return out;
    }
    QStringList airprintFiles() const {
        return QDir(home.dataFolder() + QStringLiteral("/airprint")).entryList(QDir::Files);
    }
    // What "airprint" holds, part files included.
    qint64 airprintBytes() const {
        qint64 bytes = 0;
        for (const QFileInfo &file :
             QDir(home.dataFolder() + QStringLiteral("/airprint")).entryInfoList(QDir::Files | QDir::Hidden))
            bytes += file.size();
        return bytes;
    }

    MethodChannelRegistry channels;
    host::PrintingChannel printing;
    std::unique_ptr<Database> db;
    std::unique_ptr<PrintController> print;
    std::unique_ptr<QuillonApiController> api;
    std::unique_ptr<EventsController> events;
    std::unique_ptr<PhotoController> photos;
    std::unique_ptr<WebServerController> web;
    quint16 port = 0;
    // What the data folder's disk reports free, when the test says (read on the documents'
    // worker too).
    static constexpr qint64 kRealDisk = -2;
    std::atomic<qint64> diskFree{kRealDisk};
    LogCapture log;
};

// An instance name as avahi-browse -p prints it: letters, digits, "-" and "_" as they
// are, "\." and "\\" for themselves, every other byte as "\" and three decimal digits.
QString unescapedLabel(const QString &text) {
    const QByteArray in = text.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && std::isdigit(uchar(in[i + 1]))) {
            out.append(char(in.mid(i + 1, 3).toInt()));
            i += 3;
        } else if (in[i] == '\\' && i + 1 < in.size()) {
            out.append(in[++i]);
        } else {
            out.append(in[i]);
        }
    }
    return QString::fromUtf8(out);
}

// avahi-browse -p left running: every instance of a type it reports added, in order.
class ContinuousBrowse {
public:
    explicit ContinuousBrowse(const QString &type) {
        _process.start(QStringLiteral("avahi-browse"), {QStringLiteral("-p"), QStringLiteral("--no-db-lookup"), type});
        _process.waitForStarted(10'000);
    }
    ~ContinuousBrowse() {
        _process.kill();
        _process.waitForFinished(5000);
    }
    QStringList added() {
        _pending += _process.readAllStandardOutput();
        for (qsizetype end; (end = _pending.indexOf('\n')) >= 0; _pending.remove(0, end + 1)) {
            const QStringList fields = QString::fromLatin1(_pending.left(end)).split(u';');
            if (fields.size() >= 4 && fields[0] == u'+' && !_added.contains(unescapedLabel(fields[3])))
                _added << unescapedLabel(fields[3]);
        }
        return _added;
    }

private:
    QProcess _process;
    QByteArray _pending;
    QStringList _added;
};

// Resolved avahi-browse lines: =;iface;proto;name;type;domain;host;address;port;txt
QList<QStringList> browse(const QString &type) {
    return testing_support::avahiBrowseResolved(type);
}

// The browsed record of an advertised name (avahi-browse escapes spaces and punctuation).
std::optional<QStringList> browsed(const QList<QStringList> &lines, const VirtualPrinterEntry &e, int port) {
    for (const QStringList &fields : lines)
        if (fields[8] == QString::number(port) && fields[9].contains(QStringLiteral("\"rp=ipp/print/") + e.key + u'"'))
            return fields;
    return std::nullopt;
}

} // namespace

TEST_F(PhonePrinting, AvahiSeesOnePrinterPerEnabledSizeAndMode) {
    const auto entries = web->registry.entries();
    QList<QStringList> lines;
    ASSERT_TRUE(waitUntil([&] {
        lines = browse(QStringLiteral("_ipp._tcp"));
        return std::all_of(entries.begin(), entries.end(), [&](const auto &e) { return browsed(lines, *e, port).has_value(); });
    }, kNamespaceWaitLimit));
    for (const auto &e : entries) {
        const QStringList fields = *browsed(lines, *e, port);
        const QString txt = fields[9];
        for (const QString &item : {QStringLiteral("txtvers=1"), QStringLiteral("qtotal=1"),
                                    QStringLiteral("ty=") + e->name, QStringLiteral("product=(") + e->name + u')',
                                    QStringLiteral("pdl=image/urf,image/jpeg,image/png,application/octet-stream"),
                                    QStringLiteral("URF=SRGB24,W8,CP1,PQ3-4-5,RS300,IS1,MT1-2-3-8-11,OB10,DM1"),
                                    QStringLiteral("printer-type=0x809016"), QStringLiteral("Binary=T")})
            EXPECT_TRUE(txt.contains(u'"' + avahiEscaped(item) + u'"')) << item.toStdString() << " in " << txt.toStdString();
    }
    // ippfind finds each through the "_universal" subtype.
    QString found;
    ASSERT_TRUE(waitUntil([&] {
        const nettest::ProcessResult r = nettest::await(nettest::run(
            QStringLiteral("ippfind"), {QStringLiteral("_ipp._tcp,_universal"), QStringLiteral("-T"), QStringLiteral("5")},
            30'000));
        found = QString::fromUtf8(r.out);
        return std::all_of(entries.begin(), entries.end(), [&](const auto &e) {
            return found.contains(QStringLiteral(":%1/ipp/print/%2").arg(port).arg(e->key));
        });
    }, kNamespaceWaitLimit)) << found.toStdString();

    // Disabling a size withdraws its printer.
    const auto gone = entries.front();
    db->store(printerDisabledSizesStore)
        .put(lab->eveQueue(), ordered_json::array({(gone->size.code() + u'/' + printModeName(gone->mode)).toStdString()}));
    await(print->refreshPrintSizes());
    ASSERT_TRUE(waitUntil([&] { return int(web->registry.entries().size()) == int(entries.size()) - 1; }, kNamespaceWaitLimit));
    EXPECT_FALSE(gone->advertiser->isAdvertising());
    EXPECT_TRUE(waitUntil([&] { return !browsed(browse(QStringLiteral("_ipp._tcp")), *gone, port); }, kNamespaceWaitLimit));

    // Stopping the station leaves no dns-sd of it running.
    std::vector<qint64> children;
    for (const auto &e : web->registry.entries())
        children.push_back(e->advertiser->processId());
    await(web->stop());
    ASSERT_FALSE(children.empty());
    for (qint64 pid : children)
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }))
            << "dns-sd " << pid << " outlived the stop";
}

TEST_F(PhonePrinting, PhotosOfEveryKindBecomeAirprintPhotosAndPrints) {
    const auto target = entry();
    ASSERT_TRUE(target);
    const QImage picture = sample_photo::wavyPhoto(600, 900, 7);
    const QByteArray jpeg = jpegOf(picture);
    struct Doc {
        const char *what;
        QByteArray bytes;
        QString format;
        QString compression;
        QString extension;
    };
    const std::vector<Doc> docs = {
        {"JPEG", jpeg, QStringLiteral("image/jpeg"), QStringLiteral("none"), QStringLiteral(".jpg")},
        {"PNG", pngOf(picture.scaled(300, 450)), QStringLiteral("image/png"), QStringLiteral("none"), QStringLiteral(".png")},
        {"URF", urf_samples::cupsAppleRaster(picture.scaled(300, 450)), QStringLiteral("image/urf"), QStringLiteral("none"), QStringLiteral(".jpg")},
        {"PNG as octet-stream", pngOf(picture.scaled(300, 450)), QStringLiteral("application/octet-stream"), QStringLiteral("none"), QStringLiteral(".bin")},
    };
    const int printedBefore = evePrinted();
    const int queuedBefore = cupsJobs(lab->eveQueue());
    for (const Doc &doc : docs) {
        SCOPED_TRACE(doc.what);
        ASSERT_FALSE(doc.bytes.isEmpty());
        const QString report = printJob(uriOf(*target), doc.bytes, doc.format, doc.compression);
        EXPECT_TRUE(report.contains(QStringLiteral("job-id"))) << report.toStdString();
    }
    // gzip as sent by a client, with and without the compression attribute.
    const PostAnswer gzipped = postPrintJob(uriOf(*target), gzipOf(jpeg), "image/jpeg", "gzip");
    EXPECT_EQ(gzipped.status, 0);
    const PostAnswer unmarked = postPrintJob(uriOf(*target), gzipOf(pngOf(picture.scaled(300, 450))), "", nullptr);
    EXPECT_EQ(unmarked.status, 0);
    const std::size_t total = docs.size() + 2;
    const auto jobs = endedJobs(*target, total);
    ASSERT_EQ(jobs.size(), total);
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1: Decompressing gzip data").arg(gzipped.jobId)));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1: Detected gzip (no compression attr), decompressing...").arg(unmarked.jobId)));
    for (std::size_t i = 0; i < total; ++i) {
        EXPECT_EQ(jobs[i]->state, IppJobState::completed) << i;
        EXPECT_EQ(jobs[i]->stateReasons, QStringList{QStringLiteral("job-completed-successfully")});
    }

    const std::vector<ordered_json> records = airprintPhotos();
    ASSERT_EQ(records.size(), total);
    const QStringList files = airprintFiles();
    EXPECT_EQ(files.size(), qsizetype(total));
    for (const Doc &doc : docs)
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const QString &f) { return f.endsWith(doc.extension); }))
            << doc.what;
    for (const ordered_json &r : records) {
        EXPECT_EQ(r.value("source", std::string()), "external");
        EXPECT_EQ(r.value("address", std::string()).rfind("ipp-job-", 0), 0u);
        EXPECT_EQ(r.value("strip", true), false);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(r.value("path", std::string()))));
        EXPECT_GT(r.value("width", 0), 0);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("routed to virtual printer \"") + target->name));
    EXPECT_TRUE(db->store(QStringLiteral("events")).get(QStringLiteral("airprint")).has_value());
    EXPECT_EQ(cupsJobs(lab->eveQueue()), queuedBefore + int(total)) << "one CUPS job per photo";
    EXPECT_TRUE(waitUntil([&] { return evePrinted() >= printedBefore + int(total); }, 120s))
        << "ippeveprinter received " << evePrinted() - printedBefore;

    // Get-Jobs shows them completed.
    const nettest::ProcessResult r = nettest::await(nettest::run(
        QStringLiteral("ipptool"), {QStringLiteral("-t"), QStringLiteral("-d"), QStringLiteral("which-jobs=completed"),
                                    uriOf(*target), QStringLiteral("/usr/share/cups/ipptool/get-jobs.test")}, 60'000));
    EXPECT_EQ(QString::fromUtf8(r.out).count(QStringLiteral("completed")), qsizetype(total)) << r.out.toStdString();
}

TEST_F(PhonePrinting, BadDocumentsAbortAndLeaveNothingBehind) {
    const auto target = entry();
    ASSERT_TRUE(target);
    const QByteArray jpeg = jpegOf(sample_photo::wavyPhoto(400, 600, 3));
    // Whole to the last chunk and with a sound header, but a byte of its image data flipped.
    QByteArray brokenPng = pngOf(sample_photo::wavyPhoto(400, 600, 3));
    const qsizetype idat = brokenPng.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    brokenPng[idat + 40] = char(brokenPng[idat + 40] ^ 0x55);
    struct Bad {
        const char *what;
        QByteArray bytes;
        QString format;
        QString compression;
        QString logged;
    };
    const std::vector<Bad> bads = {
        {"URF claiming 30000 x 30000", urf_samples::header(24, 30000, 30000) + QByteArray(4096, '\x80'),
         QStringLiteral("image/urf"), QStringLiteral("none"), QStringLiteral(": URF decode failed")},
        {"truncated JPEG", jpeg.left(jpeg.size() * 2 / 3), QStringLiteral("image/jpeg"), QStringLiteral("none"),
         QStringLiteral(": Image data cut short")},
        {"PNG whose pixel data is broken", brokenPng, QStringLiteral("image/png"), QStringLiteral("none"),
         QStringLiteral(": Not a picture that decodes")},
        {"PDF", QByteArray("%PDF-1.4\n"), QStringLiteral("application/pdf"), QStringLiteral("none"),
         QStringLiteral(": PDF not supported, aborting")},
        {"text", QByteArray("hello"), QStringLiteral("text/plain"), QStringLiteral("none"),
         QStringLiteral(": Unsupported format \"text/plain\"")},
    };
    for (const Bad &bad : bads) {
        SCOPED_TRACE(bad.what);
        printJob(uriOf(*target), bad.bytes, bad.format, bad.compression);
    }
    // A gzip bomb: a few hundred kilobytes that would inflate past the bound. Taken as it
    // came (nothing is unpacked before the answer), then refused by the worker.
    const PostAnswer bomb = postPrintJob(
        uriOf(*target), gzipOfZeros(ReceivedIppJob::kMaxDecompressedBytes + 1024 * 1024), "image/jpeg", "gzip");
    EXPECT_EQ(bomb.status, 0);
    EXPECT_EQ(bomb.jobState, IppJobState::processing);

    const auto all = endedJobs(*target, bads.size() + 1);
    ASSERT_EQ(all.size(), bads.size() + 1);
    const std::vector<std::shared_ptr<IppJob>> jobs(all.begin(), all.begin() + qsizetype(bads.size()));
    for (std::size_t i = 0; i < bads.size(); ++i) {
        EXPECT_EQ(jobs[i]->state, IppJobState::aborted) << bads[i].what;
        EXPECT_EQ(jobs[i]->stateReasons, QStringList{QStringLiteral("aborted-by-system")}) << bads[i].what;
        EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1").arg(jobs[i]->id) + bads[i].logged)) << bads[i].what;
    }
    EXPECT_EQ(all.back()->state, IppJobState::aborted);
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1 failed: gzip: document larger than").arg(bomb.jobId)));
    EXPECT_TRUE(airprintPhotos().empty());
    EXPECT_TRUE(airprintFiles().isEmpty()) << airprintFiles().join(u' ').toStdString();
}

TEST_F(PhonePrinting, OnlyThePictureReachesTheDisk) {
    const auto target = entry();
    ASSERT_TRUE(target);
    const QImage picture = sample_photo::wavyPhoto(300, 450, 12);
    const QByteArray jpeg = jpegOf(picture);
    const QByteArray png = pngOf(picture);
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "BMP"));
    }
    const QByteArray sideways = sample_photo::withExifOrientation(jpeg, 6);
    const QByteArray deepPng = pngOf(picture.convertToFormat(QImage::Format_RGBA64));
    // What a phone sends after the end of its picture, or stuffs inside it, never lands in
    // "airprint": a JPEG or PNG keeps what its decoders read, byte for byte, and any other
    // kind is kept as the picture the decoder made of it.
    struct Doc {
        const char *what;
        QByteArray sent;
        const char *format;
        const char *compression;
        QByteArray stored; // exactly; empty: a PNG of the pixels
        QImage pixels = {}; // those pixels when they are not the picture's own (a JPEG's)
    };
    const qint64 padding = 190LL * 1024 * 1024;
    const Doc docs[] = {
        {"JPEG and 190 MiB of zeros, in 200 KB of gzip", gzipOf(paddedJpeg(picture, padding)), "image/jpeg", "gzip", jpeg},
        {"PNG and a tail", png + QByteArray(1024 * 1024, 'x'), "application/octet-stream", nullptr, png},
        {"BMP and a tail", bmp + QByteArray(1024 * 1024, '\0'), "image/bmp", nullptr, {}},
        {"JPEG holding 190 MiB of comments, in gzip", gzipOf(jpegWithComments(jpeg, padding)), "image/jpeg", "gzip", jpeg},
        {"PNG holding 190 MiB of ancillary chunks, in gzip", gzipOf(pngWithChunks(png, padding)), "image/png", "gzip", png},
        {"JPEG turned by its EXIF block", sideways, "image/jpeg", nullptr, sideways},
        {"16-bit PNG", deepPng, "image/png", nullptr, deepPng},
        // Padding of what decoders read is still more than its pixels: those are kept.
        {"JPEG holding 4 MiB of its own table, in gzip", gzipOf(jpegWithTablesAgain(jpeg, 4 * 1024 * 1024)), "image/jpeg",
         "gzip", {}, QImage::fromData(jpeg)},
    };
    for (const Doc &doc : docs) {
        SCOPED_TRACE(doc.what);
        EXPECT_EQ(postPrintJob(uriOf(*target), doc.sent, doc.format, doc.compression).status, 0);
    }
    const auto jobs = endedJobs(*target, std::size(docs));
    ASSERT_EQ(jobs.size(), std::size(docs));
    for (std::size_t i = 0; i < std::size(docs); ++i) {
        SCOPED_TRACE(docs[i].what);
        EXPECT_EQ(jobs[i]->state, IppJobState::completed);
        const auto record = db->store(PhotoController::photoStore).findFirst(
            Finder(Filter::equals(QStringLiteral("address"), QStringLiteral("ipp-job-%1").arg(jobs[i]->id))));
        ASSERT_TRUE(record);
        const QByteArray stored = readFile(QString::fromStdString(record->value.value("path", std::string())));
        if (!docs[i].stored.isEmpty()) {
            EXPECT_EQ(stored.size(), docs[i].stored.size());
            EXPECT_TRUE(stored == docs[i].stored);
        } else {
            EXPECT_TRUE(stored.startsWith("\x89PNG"));
            const QImage pixels = docs[i].pixels.isNull() ? picture : docs[i].pixels;
            EXPECT_EQ(QImage::fromData(stored).convertToFormat(QImage::Format_RGB32),
                      pixels.convertToFormat(QImage::Format_RGB32));
            EXPECT_LE(stored.size(), 4 * 300 * 450 + 1024 * 1024);
        }
        EXPECT_EQ(record->value.value("width", 0), 300);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1: 199229440 bytes that are no part of the picture left out").arg(jobs[0]->id)));
}

TEST_F(PhonePrinting, PhoneJobsAreBusyWhileTheDataDiskIsNearlyFull) {
    const auto target = entry();
    ASSERT_TRUE(target);
    ManualClock clock;
    const QByteArray jpeg = jpegOf(sample_photo::wavyPhoto(300, 450, 13));
    const QString lowDisk = QStringLiteral("[IPP] Less than 1 GiB free on the disk of the data folder (1023 MiB)");
    diskFree = DiskRoom::kMinFreeBytes - 1;
    // Each job is refused with busy and left untouched for the phone to send again; the log
    // says why once a minute, however often phones ask.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(postOnce(uriOf(*target), jpeg, "image/jpeg").status, IPP_STATUS_ERROR_BUSY) << i;
    EXPECT_EQ(log.lines().filter(lowDisk).size(), 1);
    clock.advanceMs(60'000);
    EXPECT_EQ(postOnce(uriOf(*target), jpeg, "image/jpeg").status, IPP_STATUS_ERROR_BUSY);
    EXPECT_EQ(log.lines().filter(lowDisk).size(), 2);
    EXPECT_TRUE(target->printer->jobs.empty());
    EXPECT_TRUE(airprintFiles().isEmpty());

    // Room again (for the document beside the bound): the next job prints.
    diskFree = DiskRoom::kMinFreeBytes + 100LL * 1024 * 1024;
    const PostAnswer printed = postOnce(uriOf(*target), jpeg, "image/jpeg");
    EXPECT_EQ(printed.status, 0);
    const auto jobs = endedJobs(*target, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, IppJobState::completed);
    EXPECT_EQ(airprintPhotos().size(), 1u);
}

TEST_F(PhonePrinting, JobsQueuedJustAboveTheFreeBoundNeverWritePastIt) {
    const auto target = entry();
    ASSERT_TRUE(target);
    const QByteArray photo = jpegOf(sample_photo::wavyPhoto(600, 400, 20));
    // Room for two and a half photos: phones sending one after another are taken while
    // what they bring (waiting, or stored) fits beside the bound, and told to wait after.
    const qint64 headroom = photo.size() * 5 / 2;
    diskFree = DiskRoom::kMinFreeBytes + headroom;
    // (A document being written counts twice for a moment, as its file and its promise, so
    // which of the later ones find room depends on when they come; never more than two.)
    std::size_t taken = 0;
    for (int phone = 0; phone < 4; ++phone) {
        const int status = postOnce(uriOf(*target), photo, "image/jpeg").status;
        EXPECT_TRUE(status == 0 || status == IPP_STATUS_ERROR_BUSY) << status;
        taken += status == 0 ? 1 : 0;
    }
    EXPECT_GE(taken, 1u);
    EXPECT_LE(taken, 2u);
    const auto jobs = endedJobs(*target, taken);
    ASSERT_EQ(jobs.size(), taken) << "a phone told to wait leaves no job";
    for (const auto &job : jobs)
        EXPECT_EQ(job->state, IppJobState::completed);
    EXPECT_EQ(airprintPhotos().size(), taken);
    EXPECT_LE(airprintBytes(), headroom);

    // A document that says it unpacks to almost nothing and would store 9 MB is taken on
    // its word, then refused when it is about to be written: nothing of it reaches the disk.
    QByteArray flat;
    {
        QImage grey(2000, 1500, QImage::Format_RGB888);
        grey.fill(QColor(128, 128, 128));
        QBuffer buffer(&flat);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(grey.save(&buffer, "PNG", 100)); // stored deflate blocks: 3 bytes a pixel
    }
    ASSERT_GT(flat.size(), 9'000'000);
    // A gzip stream tells its unpacked size in its last member: a last member of one byte.
    const QByteArray lying = gzipOf(flat) + gzipOf(QByteArray("x"));
    ASSERT_LT(lying.size(), 100'000);
    const qint64 before = airprintBytes();
    diskFree = DiskRoom::kMinFreeBytes + before + 1024 * 1024;
    const PostAnswer liar = postOnce(uriOf(*target), lying, "image/png");
    EXPECT_EQ(liar.status, 0);
    const auto all = endedJobs(*target, taken + 1);
    ASSERT_EQ(all.size(), taken + 1);
    EXPECT_EQ(all.back()->state, IppJobState::aborted);
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1: No room on the disk for its %2 bytes").arg(liar.jobId).arg(flat.size())))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(airprintBytes(), before);
    EXPECT_EQ(airprintPhotos().size(), taken);
}

TEST_F(PhonePrinting, AWriteOnAFullDiskSaysWhy) {
    const auto target = entry();
    ASSERT_TRUE(target);
    // "airprint" on a disk of 64 KiB that says it has room: the write itself finds it full.
    const QString folder = home.dataFolder() + QStringLiteral("/airprint");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    diskFree = 100LL * 1024 * 1024 * 1024;
    const QByteArray photo = jpegOf(sample_photo::wavyPhoto(900, 600, 31));
    ASSERT_GT(photo.size(), 64 * 1024);
    const PostAnswer answer = postOnce(uriOf(*target), photo, "image/jpeg");
    EXPECT_EQ(answer.status, 0);
    const auto jobs = endedJobs(*target, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, IppJobState::aborted);
    const QStringList failed = log.lines().filter(QStringLiteral("[IPP] Job #%1 failed: ").arg(answer.jobId));
    ASSERT_EQ(failed.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("No space left on device"))) << failed[0].toStdString();
    EXPECT_FALSE(failed[0].contains(QStringLiteral("Unknown error")));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no part of it is left";
    EXPECT_TRUE(airprintPhotos().empty());
}

TEST_F(PhonePrinting, WithoutASelectedPrinterTheJobIsAborted) {
    const auto target = entry();
    ASSERT_TRUE(target);
    print->selectedPrinter.set(std::nullopt);
    const QString report = printJob(uriOf(*target), jpegOf(sample_photo::wavyPhoto(300, 450, 5)),
                                    QStringLiteral("image/jpeg"));
    const auto jobs = endedJobs(*target, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, IppJobState::aborted);
    EXPECT_EQ(jobs[0]->stateReasons, QStringList{QStringLiteral("aborted-by-system")});
    EXPECT_TRUE(report.contains(QStringLiteral("aborted"))) << "the answer already says so: " << report.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(": No printer configured, aborting")));
    EXPECT_TRUE(airprintPhotos().empty());
}

TEST_F(PhonePrinting, TwentyPhonesAtOnceEachPrintedOnce) {
    const auto target = entry();
    ASSERT_TRUE(target);
    constexpr int kPhones = 20;
    const int queuedBefore = cupsJobs(lab->eveQueue());
    std::vector<QTemporaryFile *> files;
    std::vector<QCoro::Task<nettest::ProcessResult>> runs;
    auto cleanup = qScopeGuard([&] { qDeleteAll(files); });
    // Each phone retries while the station answers server-error-busy.
    auto phone = [&](QString path) -> QCoro::Task<nettest::ProcessResult> {
        const QStringList args = printArgs(uriOf(*target), path, QStringLiteral("image/jpeg"));
        const QString program = QStringLiteral("ipptool");
        const QString busy = QStringLiteral("server-error-busy");
        nettest::ProcessResult r;
        for (int attempt = 0; attempt < 50; ++attempt) {
            r = co_await nettest::run(program, args, 120'000);
            if (!QString::fromUtf8(r.out + r.err).contains(busy))
                co_return r;
            co_await nettest::sleep(200);
        }
        co_return r;
    };
    for (int i = 0; i < kPhones; ++i) {
        auto *file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/vw-phone-XXXXXX.jpg"));
        files.push_back(file);
        ASSERT_TRUE(file->open());
        file->write(jpegOf(sample_photo::wavyPhoto(300, 450, quint32(100 + i))));
        file->flush();
        runs.push_back(phone(file->fileName()));
    }
    for (auto &run : runs)
        nettest::await(std::move(run));
    const auto jobs = endedJobs(*target, kPhones);
    ASSERT_EQ(int(jobs.size()), kPhones);
    for (const auto &job : jobs)
        EXPECT_EQ(job->state, IppJobState::completed) << job->id;
    const std::vector<ordered_json> records = airprintPhotos();
    EXPECT_EQ(int(records.size()), kPhones);
    std::set<std::string> ids;
    for (const auto &r : records)
        ids.insert(r.value("id", std::string()));
    EXPECT_EQ(int(ids.size()), kPhones);
    EXPECT_EQ(cupsJobs(lab->eveQueue()), queuedBefore + kPhones) << "each photo printed once";
}

TEST_F(PhonePrinting, CupsQueueOnAVirtualPrinterPrintsThroughTheStation) {
    const auto target = entry();
    ASSERT_TRUE(target);
    QString output;
    ASSERT_TRUE(lab->cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("via-phone"),
                                                            QStringLiteral("-E"), QStringLiteral("-v"), uriOf(*target),
                                                            QStringLiteral("-m"), QStringLiteral("everywhere")},
                                 &output))
        << output.toStdString();
    QTemporaryFile photo(QDir::tempPath() + QStringLiteral("/vw-phone-XXXXXX.jpg"));
    ASSERT_TRUE(photo.open());
    photo.write(jpegOf(sample_photo::wavyPhoto(600, 900, 11)));
    photo.flush();
    const int printedBefore = evePrinted();
    ASSERT_TRUE(lab->cupsCommand(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("via-phone"), photo.fileName()},
                                 &output))
        << output.toStdString();
    EXPECT_TRUE(waitUntil([&] { return airprintPhotos().size() == 1; }, 120s));
    EXPECT_TRUE(waitUntil([&] { return evePrinted() > printedBefore; }, 120s));
    lab->cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("via-phone")});
}

TEST_F(PhonePrinting, WithoutAVirtualPrinterTheShapePicksStripOrNormal) {
    struct Shape {
        int width, height;
        bool strip;
    };
    const Shape shapes[] = {{600, 1800, true}, {600, 1400, false}, {600, 1500, true}}; // 3.0, 2.3, exactly 2.5
    // Strip sizes enabled too, so both kinds print (an empty list would bring the defaults).
    db->store(printerDisabledSizesStore).put(lab->eveQueue(), ordered_json::array({"0/none"}));
    await(print->refreshPrintSizes());
    int id = 100;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.height);
        auto job = std::make_shared<IppJob>();
        job->id = ++id;
        job->documentFormat = QStringLiteral("image/jpeg");
        job->documentData = jpegOf(sample_photo::wavyPhoto(shape.width, shape.height, quint32(id)));
        job->markProcessing();
        ASSERT_EQ(web->_onIppJobReceived(job, std::nullopt), IppJobIntake::taken);
        ASSERT_TRUE(waitUntil([&] { return job->state != IppJobState::processing; }, 120s));
        EXPECT_EQ(job->state, IppJobState::completed);
        EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #%1: %2x%3 (aspect ").arg(id).arg(shape.width).arg(shape.height)));
        EXPECT_TRUE(log.contains(QStringLiteral("%1), routing to printer (legacy)")
                                     .arg(shape.strip ? QStringLiteral("strip") : QStringLiteral("normal"))));
    }
    const std::vector<ordered_json> records = airprintPhotos();
    ASSERT_EQ(records.size(), std::size(shapes));
    for (const ordered_json &r : records) {
        const bool strip = r.value("height", 0) >= 1500;
        EXPECT_EQ(r.value("strip", !strip), strip) << r.dump();
    }
}

TEST_F(PhonePrinting, AJobCanceledBeforeThePrintRoadStaysCanceledAndUnprinted) {
    const int queued = cupsJobs(lab->eveQueue());
    auto job = std::make_shared<IppJob>();
    job->id = 77;
    job->documentFormat = QStringLiteral("image/jpeg");
    job->documentData = jpegOf(sample_photo::wavyPhoto(300, 450, 77));
    job->markProcessing();
    const auto target = entry();
    ASSERT_TRUE(target);
    ASSERT_EQ(web->_onIppJobReceived(job, IppServiceTarget{target->key, target->printer, target}), IppJobIntake::taken);
    job->cancel(); // the guest cancels while the document waits for its turn
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[IPP] Job #77: Canceled, not printed")); }, kNamespaceWaitLimit));
    EXPECT_EQ(job->state, IppJobState::canceled);
    EXPECT_TRUE(airprintPhotos().empty());
    EXPECT_EQ(cupsJobs(lab->eveQueue()), queued);
}

TEST_F(PhonePrinting, WhenTheStationStopsWhatWaitsIsKeptUnprintedAndNewJobsAreBusy) {
    const auto target = entry();
    ASSERT_TRUE(target);
    const int queued = cupsJobs(lab->eveQueue());
    const QByteArray jpeg = jpegOf(sample_photo::wavyPhoto(300, 450, 81));
    std::vector<std::shared_ptr<IppJob>> jobs;
    for (int id = 81; id <= 83; ++id) {
        auto job = std::make_shared<IppJob>();
        job->id = id;
        job->documentFormat = QStringLiteral("image/jpeg");
        job->documentData = jpeg;
        job->markProcessing();
        ASSERT_EQ(web->_onIppJobReceived(job, IppServiceTarget{target->key, target->printer, target}),
                  IppJobIntake::taken);
        jobs.push_back(job);
    }
    // The stop comes before the first of them had its turn on the road.
    await(web->receivedJobs.finish(QDeadlineTimer(120'000)));
    for (const auto &job : jobs) {
        EXPECT_EQ(job->state, IppJobState::aborted) << job->id;
        EXPECT_TRUE(log.contains(
            QStringLiteral("[IPP] Job #%1: The station is stopping: kept as photo ipp-%1-").arg(job->id)))
            << job->id;
    }
    const std::vector<ordered_json> records = airprintPhotos();
    ASSERT_EQ(records.size(), jobs.size());
    for (const ordered_json &record : records)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(record.value("path", std::string()))));
    EXPECT_EQ(cupsJobs(lab->eveQueue()), queued) << "kept, not printed";

    // From the stop on, a phone's job is answered busy, for the phone to send again later.
    EXPECT_EQ(postOnce(uriOf(*target), jpeg, "image/jpeg").status, IPP_STATUS_ERROR_BUSY);
    EXPECT_TRUE(log.contains(QStringLiteral("The station is stopping, answered busy")));
    EXPECT_EQ(airprintPhotos().size(), jobs.size());
}

TEST_F(PhonePrinting, APhotoThatPrintedNothingAbortsItsJob) {
    const auto target = entry();
    ASSERT_TRUE(target);
    // Every size disabled: the virtual printers stay, but the print road prints nothing.
    ordered_json disabled = ordered_json::array();
    for (const auto &[mode, sizes] : *print->printSizes.value())
        for (const PrintSize &size : sizes)
            for (const PrintMode each : kPrintModes)
                disabled.push_back((size.code() + u'/' + printModeName(each)).toStdString());
    db->store(printerDisabledSizesStore).put(lab->eveQueue(), disabled);
    await(print->refreshPrintSizes());
    const int queued = cupsJobs(lab->eveQueue());
    printJob(uriOf(*target), jpegOf(sample_photo::wavyPhoto(300, 450, 9)), QStringLiteral("image/jpeg"));
    const auto jobs = endedJobs(*target, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, IppJobState::aborted);
    EXPECT_EQ(jobs[0]->stateReasons, QStringList{QStringLiteral("aborted-by-system")});
    EXPECT_TRUE(log.contains(QStringLiteral(": Nothing was printed")));
    EXPECT_EQ(airprintPhotos().size(), 1u) << "the photo is kept in the event";
    EXPECT_EQ(cupsJobs(lab->eveQueue()), queued);
}

TEST_F(PhonePrinting, ParallelGzipAndLargeUrfJobsTakeTurnsOffTheAppThreadInBoundedMemory) {
    const auto target = entry4x6();
    ASSERT_TRUE(target);
    // Phones at once: gzip documents that each unpack to a little over 100 MiB (a whole
    // JPEG and its padding), and URF pages of 24 megapixels in a few bytes each.
    constexpr int kGzip = 6;
    constexpr int kUrf = 2;
    constexpr qint64 kPadding = 100LL * 1024 * 1024;
    std::vector<std::unique_ptr<QTemporaryFile>> bodies;
    auto bodyFile = [&](const QByteArray &body) {
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vw-phone-XXXXXX.ipp"));
        EXPECT_TRUE(file->open());
        file->write(body);
        file->flush();
        bodies.push_back(std::move(file));
        return bodies.back()->fileName();
    };
    QStringList files;
    {
        const QByteArray packed = gzipOf(paddedJpeg(sample_photo::wavyPhoto(600, 900, 21), kPadding));
        ASSERT_LT(packed.size(), 1024 * 1024);
        for (int i = 0; i < kGzip; ++i)
            files << bodyFile(printJobBody(uriOf(*target), packed, "image/jpeg", "gzip"));
        for (int i = 0; i < kUrf; ++i)
            files << bodyFile(printJobBody(uriOf(*target), urf_samples::whitePage(6000, 4000), "image/urf", nullptr));
    } // the test's own copies are gone before the station's memory is watched

    LineThreads unpacking(QStringLiteral(": Decompressing gzip data"));
    LineThreads decoding(QStringLiteral("[URF] bpp="));
    ASSERT_TRUE(resetPeakResident());
    const qint64 start = peakResidentBytes();
    std::vector<QCoro::Task<PostAnswer>> posts;
    for (const QString &file : files)
        posts.push_back(postBodyFile(uriOf(*target), file));
    std::vector<PostAnswer> answers;
    for (auto &post : posts)
        answers.push_back(nettest::await(std::move(post)));
    for (const PostAnswer &answer : answers) {
        EXPECT_EQ(answer.status, 0);
        // Answered before anything was unpacked or decoded.
        EXPECT_EQ(answer.jobState, IppJobState::processing) << "job " << answer.jobId;
    }
    // Taking turns, each document unpacked or decoded alone: on a busy 2-core machine that
    // is many seconds a document.
    const auto jobs = endedJobs(*target, std::size_t(kGzip + kUrf), std::chrono::minutes(7));
    ASSERT_TRUE(waitUntil([&] { return web->receivedJobs.idle(); }, 120s));
    const qint64 peak = peakResidentBytes() - start;
    for (const auto &job : jobs)
        EXPECT_EQ(job->state, IppJobState::completed) << job->id;
    EXPECT_EQ(airprintPhotos().size(), std::size_t(kGzip + kUrf));

    // Unpacked and decoded on a worker, never on the app thread.
    QThread *app = QCoreApplication::instance()->thread();
    const std::vector<QThread *> unpackedOn = unpacking.threads(), decodedOn = decoding.threads();
    EXPECT_EQ(unpackedOn.size(), std::size_t(kGzip));
    EXPECT_EQ(decodedOn.size(), std::size_t(kUrf));
    for (QThread *thread : unpackedOn)
        EXPECT_NE(thread, app) << "gzip unpacked on the app thread";
    for (QThread *thread : decodedOn)
        EXPECT_NE(thread, app) << "URF decoded on the app thread";

    // One document at a time: the documents as sent plus one unpacked document at most
    // (a page and its print among them), never one per phone.
    const qint64 bound = ReceivedJobQueue::kMaxHeldBytes + ReceivedIppJob::kMaxDecompressedBytes;
    EXPECT_LT(peak, bound) << "peak " << peak / (1024 * 1024) << " MiB over " << bound / (1024 * 1024) << " MiB";
    std::printf("[ figures  ] peak memory of %d gzip and %d URF jobs at once: +%lld MiB\n", kGzip, kUrf,
                static_cast<long long>(peak / (1024 * 1024)));
}

TEST_F(PhonePrinting, HundredsOfLyingGzipJobsFromThreeAddressesKeepAFourthPhoneWaitingOnlyAFewTurns) {
    const auto target = entry4x6();
    ASSERT_TRUE(target);
    // gzip whose size record claims 10 bytes: 16 KB that unpack to 16 MiB of zeros, and no
    // picture. Each takes its turn on the road, and is aborted there.
    QByteArray lying = gzipOfZeros(16LL * 1024 * 1024);
    lying.replace(lying.size() - 4, 4, QByteArray::fromHex("0a000000"));
    ASSERT_EQ(ReceivedIppJob::unpackedSize(lying), lying.size());
    QTemporaryFile lyingBody(QDir::tempPath() + QStringLiteral("/vw-phone-XXXXXX.ipp"));
    ASSERT_TRUE(lyingBody.open());
    lyingBody.write(printJobBody(uriOf(*target), lying, "image/jpeg", "gzip"));
    lyingBody.flush();

    // Three addresses send a hundred each, one after another on a connection kept alive.
    constexpr int kEach = 100;
    std::vector<QCoro::Task<nettest::ProcessResult>> senders;
    for (int address = 2; address < 5; ++address) {
        QStringList args = curlPostArgs(uriOf(*target), lyingBody.fileName(), QStringLiteral("127.0.0.%1").arg(address));
        const QString url = args.takeAt(args.indexOf(QStringLiteral("--interface")) - 1);
        args.replace(args.indexOf(QStringLiteral("60")), QStringLiteral("300"));
        for (int i = 0; i < kEach; ++i)
            args << url;
        senders.push_back(nettest::run(QStringLiteral("curl"), args, 320'000));
    }
    for (auto &sender : senders)
        EXPECT_EQ(nettest::await(std::move(sender)).exitCode, 0);
    ASSERT_EQ(target->printer->jobs.size(), std::size_t(3 * kEach));
    for (const auto &job : target->printer->jobs)
        EXPECT_NE(job->state, IppJobState::aborted) << "job " << job->id << " was refused, not queued";
    const std::size_t waiting = web->receivedJobs.waiting();
    EXPECT_GT(waiting, std::size_t(kEach)) << "the road kept up with the senders: nothing to take turns over";

    // A fourth phone's photo: its turn comes next, before what the three still have waiting.
    QTemporaryFile photo(QDir::tempPath() + QStringLiteral("/vw-phone-XXXXXX.ipp"));
    ASSERT_TRUE(photo.open());
    photo.write(printJobBody(uriOf(*target), jpegOf(sample_photo::wavyPhoto(600, 900, 5)), "image/jpeg", nullptr));
    photo.flush();
    log.clear();
    const PostAnswer answer = nettest::await(postBodyFile(uriOf(*target), photo.fileName(), QStringLiteral("127.0.0.5")));
    ASSERT_EQ(answer.status, 0);
    const std::shared_ptr<IppJob> honest = target->printer->getJob(answer.jobId);
    ASSERT_TRUE(honest);
    ASSERT_TRUE(waitUntil([&] { return honest->state == IppJobState::completed; }, std::chrono::minutes(2)));
    // Between its arrival and its print only the lying job on the road ends, and the first
    // of an address that has had no turn yet (its documents came first): never more than
    // one for each address.
    const QStringList lines = log.lines();
    const QString prefix = QStringLiteral("[IPP] Job #%1").arg(honest->id);
    auto lineWith = [&](const QString &text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    const qsizetype arrived = lineWith(prefix + QStringLiteral(" received: "));
    const qsizetype printed = lineWith(prefix + QStringLiteral(" completed successfully"));
    ASSERT_GE(arrived, 0);
    ASSERT_GT(printed, arrived);
    const QStringList unpackedMeanwhile = lines.mid(arrived, printed - arrived).filter(QStringLiteral(": Decompressing gzip data"));
    EXPECT_LE(unpackedMeanwhile.size(), 3) << unpackedMeanwhile.join(u'\n').toStdString();
    EXPECT_GT(web->receivedJobs.waiting(), std::size_t(kEach)) << "the photo waited for most of them";

    // What still waits is let go at once.
    for (ReceivedJobQueue::Document &document : web->receivedJobs.takeWaiting())
        document.job->abort();
    ASSERT_TRUE(waitUntil([&] { return web->receivedJobs.idle(); }));
}

TEST_F(PhonePrinting, OctetStreamPhotosPrintUprightWhateverTheirExifOrientation) {
    const auto target = entry4x6();
    ASSERT_TRUE(target);
    // Upright the photo is a 4x6 page exactly (1200 x 1800 at 300 dpi), red in its top-left
    // quarter; a phone stores it turned and says so in its EXIF orientation.
    QImage upright(1200, 1800, QImage::Format_RGB32);
    upright.fill(Qt::white);
    QPainter(&upright).fillRect(0, 0, 600, 900, QColor(220, 20, 20));
    struct Case {
        int orientation;
        int storedTurn; // degrees clockwise that undo the orientation's turn
    };
    const Case cases[] = {{3, 180}, {6, 270}, {8, 90}};
    auto isRed = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; };
    auto isLight = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const QImage stored = upright.transformed(QTransform().rotate(c.storedTurn));
        const QByteArray bytes = sample_photo::withExifOrientation(jpegOf(stored), c.orientation);
        const QStringList before = QDir(lab->eveSpool()).entryList({QStringLiteral("*.png")}, QDir::Files);
        const std::size_t jobsBefore = target->printer->jobs.size();
        printJob(uriOf(*target), bytes, QStringLiteral("application/octet-stream"));
        const auto jobs = endedJobs(*target, jobsBefore + 1);
        ASSERT_EQ(jobs.back()->state, IppJobState::completed);
        QString page;
        ASSERT_TRUE(waitUntil([&] {
            for (const QString &f : QDir(lab->eveSpool()).entryList({QStringLiteral("*.png")}, QDir::Files))
                if (!before.contains(f) && QImage(lab->eveSpool() + u'/' + f).width() > 0)
                    page = lab->eveSpool() + u'/' + f;
            return !page.isEmpty();
        }, 120s)) << "ippeveprinter received nothing";
        const QImage printed(page);
        ASSERT_EQ(printed.size(), QSize(1200, 1800));
        EXPECT_TRUE(isRed(printed.pixel(300, 450)));
        EXPECT_TRUE(isLight(printed.pixel(900, 450)));
        EXPECT_TRUE(isLight(printed.pixel(300, 1350)));
        EXPECT_TRUE(isLight(printed.pixel(900, 1350)));
    }
    // Stored under the name its format gives.
    for (const QString &file : airprintFiles())
        EXPECT_TRUE(file.endsWith(QStringLiteral(".bin"))) << file.toStdString();
}

TEST_F(PhonePrinting, ACanceledJobTakesNoDocumentAndPrintsNothing) {
    const auto target = entry();
    ASSERT_TRUE(target);
    const int queued = cupsJobs(lab->eveQueue());
    const QString test = QStringLiteral("tests/phone/cancel-then-send.test");
    testing_support::expectIpptoolPasses(
        testing_support::runIpptool(uriOf(*target), test, QStringLiteral("photo-60x40.jpg")), 4, test);
    ASSERT_EQ(target->printer->jobs.size(), 1u);
    const std::shared_ptr<IppJob> job = target->printer->jobs.front();
    EXPECT_EQ(job->state, IppJobState::canceled);
    EXPECT_TRUE(log.contains(QStringLiteral("[IppOperations] Send-Document: job #%1 was canceled").arg(job->id)));
    EXPECT_TRUE(web->receivedJobs.idle());
    EXPECT_TRUE(airprintPhotos().empty());
    EXPECT_TRUE(airprintFiles().isEmpty());
    EXPECT_EQ(cupsJobs(lab->eveQueue()), queued);
}

TEST_F(PhonePrinting, APrinterSwitchNeverAdvertisesASizeTheNewPrinterLacks) {
    const std::optional<Printer> file = printerNamed(lab->fileQueue());
    const std::optional<Printer> eve = printerNamed(lab->eveQueue());
    ASSERT_TRUE(file && eve);
    // From the file queue (it has A4) to the photo printer (it has not): while the photo
    // printer's list loads, nothing goes out under its name with the file queue's sizes.
    print->selectedPrinter.set(file);
    ASSERT_TRUE(waitUntil([&] {
        return !print->printSizes.isLoading() && !web->registry.busy() && !wantedNames().isEmpty() &&
               entryNames() == wantedNames();
    }, kNamespaceWaitLimit));
    const QStringList fileNames = entryNames();
    ContinuousBrowse browse(QStringLiteral("_ipp._tcp"));
    ASSERT_TRUE(waitUntil([&] {
        const QStringList seen = browse.added();
        return std::all_of(fileNames.begin(), fileNames.end(), [&](const QString &n) { return seen.contains(n); });
    }, kNamespaceWaitLimit)) << browse.added().join(u'|').toStdString();

    print->selectedPrinter.set(eve);
    QStringList eveNames;
    ASSERT_TRUE(waitUntil([&] {
        if (print->printSizes.isLoading() || web->registry.busy())
            return false;
        eveNames = wantedNames();
        const QStringList seen = browse.added();
        return !eveNames.isEmpty() && entryNames() == eveNames &&
               std::all_of(eveNames.begin(), eveNames.end(), [&](const QString &n) { return seen.contains(n); });
    }, kNamespaceWaitLimit)) << browse.added().join(u'|').toStdString();
    const QString filePrefix = lab->fileQueue() + QStringLiteral(" \u2013 ");
    const QString evePrefix = lab->eveQueue() + QStringLiteral(" \u2013 ");
    QStringList lacking; // sizes (with their mode) of the file queue the photo printer has not
    for (const QString &name : fileNames)
        if (!eveNames.contains(evePrefix + name.mid(filePrefix.size())))
            lacking << name.mid(filePrefix.size());
    ASSERT_FALSE(lacking.isEmpty()) << "the two printers should differ in a size";
    // Nothing went out under the photo printer's name with a size it lacks, not even
    // under a name avahi moved aside ("… #2").
    static const QRegularExpression renamed(QStringLiteral(" #\\d+$"));
    for (QString name : browse.added()) {
        name.remove(renamed);
        if (name.startsWith(evePrefix)) {
            EXPECT_FALSE(lacking.contains(name.mid(evePrefix.size())))
                << "advertised with a size it lacks: " << name.toStdString();
        }
    }
}

TEST_F(PhonePrinting, AReconcileAskedForJustBeforeAStopAddsNoPrinterAfterIt) {
    ASSERT_FALSE(web->registry.entries().empty());
    // A size enabled in the same turn as the stop: its reconcile is queued, then withdrawn.
    PrintSizesByMode more = *print->printSizes.value();
    more[PrintMode::normal].push_back(PrintSize(QStringLiteral("6x8"), QStringLiteral("99001"), 152.4, 203.2));
    print->printSizes.setReady(more);
    bool turned = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { turned = true; }, Qt::QueuedConnection);
    await(web->stop());
    ASSERT_TRUE(waitUntil([&] { return turned && !web->registry.busy(); }, kNamespaceWaitLimit));
    EXPECT_FALSE(web->isRunning.value());
    EXPECT_TRUE(web->registry.entries().empty()) << entryNames().join(u'|').toStdString();
}

TEST_F(PhonePrinting, AStartStillPublishingWhenARestartComesSetsUpOnce) {
    await(web->stop());
    QCoro::Task<void> starting = web->start(); // bound at once, then publishes
    QCoro::Task<void> restarting = web->restart();
    await(std::move(starting));
    await(std::move(restarting));
    EXPECT_TRUE(web->isRunning.value());
    EXPECT_EQ(web->_reconcileEffectConnections(), 2u) << "one effect following the printer and its sizes";
    EXPECT_TRUE(web->networkMonitor());
    ASSERT_TRUE(waitUntil([&] { return !web->registry.busy() && entryNames() == wantedNames(); }, kNamespaceWaitLimit));
    const nettest::ProcessResult health = nettest::await(nettest::run(
        QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                 QStringLiteral("http://127.0.0.1:%1/api/health").arg(web->port.value())}));
    EXPECT_EQ(health.out, "200");
}
