// A phone's Print-Job of a 12-megapixel JPEG to a virtual printer of the whole station
// (print controller on the host's CUPS channel, events and photo controllers, web server),
// timed from the request's first byte to the station's answer and to the CUPS job being
// accepted at the selected queue; beside ippeveprinter answering the same Print-Job.
// Then hostile loads, phones all at once: twenty gzip documents of about 200 KB that each
// unpack to about 190 MiB, and URF pages of 100 megapixels in 124 bytes each; for each the
// station's peak memory over where it started and the event loop's largest gap (the
// longest the window and every HTTP/IPP client would wait).
// ippeveprinter needs avahi: bench/phone_print.sh runs this in a namespace with one.
#include "print_lab.h"
#include "printing_channel.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "server/web_server_controller.h"
#include "phone/phone_test_util.h"
#include "phone/urf_samples.h"
#include "support/sample_photo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QFile>

#include <QCoro/QCoroTask>

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray cameraJpeg() {
    // Like a phone's photo, sensor noise included, so it has a phone photo's size.
    const QImage img = sample_photo::wavyPhoto(4000, 3000, 12);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 92);
    return bytes;
}

int jobCount(const char *queue) {
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
}

// One Print-Job; ms to the answer, or a negative value on failure. Busy answers retry.
double printJob(const std::string &host, int port, const std::string &resource, const QByteArray &document,
                const char *format = "image/jpeg", const char *compression = nullptr) {
    http_t *http = httpConnect2(host.c_str(), port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http)
        return -1;
    const std::string uri = "ipp://" + host + ":" + std::to_string(port) + resource;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "guest");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "phone.jpg");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
        if (compression)
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, compression);
        const auto start = Clock::now();
        http_status_t status =
            cupsSendRequest(http, request, resource.c_str(), ippLength(request) + std::size_t(document.size()));
        constexpr qsizetype kPiece = 64 * 1024;
        for (qsizetype at = 0; status == HTTP_STATUS_CONTINUE && at < document.size(); at += kPiece)
            status = cupsWriteRequestData(http, document.constData() + at, std::size_t(std::min(kPiece, document.size() - at)));
        // A station that answers before the body (busy, say) leaves the answer to read.
        ipp_t *response = status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK
                              ? cupsGetResponse(http, resource.c_str())
                              : nullptr;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ippDelete(request);
        const ipp_status_t code = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_INTERNAL;
        ippDelete(response);
        if (code == IPP_STATUS_ERROR_BUSY) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        httpClose(http);
        return code <= IPP_STATUS_OK_CONFLICTING ? ms : -1;
    }
    httpClose(http);
    return -1;
}

// Longest time the event loop went without turning, while it is watched.
class LoopGap {
public:
    LoopGap() {
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            _largest = std::max(_largest, std::chrono::duration<double, std::milli>(now - _last).count());
            _last = now;
        });
    }
    void start() {
        _largest = 0;
        _last = Clock::now();
        _timer.start();
    }
    double stop() {
        _timer.stop();
        return _largest;
    }

private:
    QTimer _timer;
    Clock::time_point _last;
    double _largest = 0;
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
    devlog::setFileEnabled(false);

    host_testing::PrintLab lab;
    if (!lab.error().isEmpty()) {
        std::fprintf(stderr, "phone print bench: %s\n", qPrintable(lab.error()));
        return 1;
    }
    qputenv("CUPS_SERVER", lab.socketPath().toUtf8());
    QString device;
    lab.cupsCommand(QStringLiteral("lpstat"), {QStringLiteral("-v"), lab.eveQueue()}, &device);
    const int evePort = device.section(u':', -1).section(u'/', 0, 0).toInt();
    const QString eveResource = u'/' + device.trimmed().section(u'/', 3);
    if (evePort <= 0) {
        std::fprintf(stderr, "phone print bench: no ippeveprinter port in \"%s\"\n", qPrintable(device));
        return 1;
    }

    // Log lines would drown the figures: they go to /dev/null, the figures to stdout.
    std::fflush(stdout);
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out || !std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        return 1;

    auto run = [](auto task) { return QCoro::waitFor(std::move(task)); };
    Database db(Database::defaultPath());
    MethodChannelRegistry channels;
    host::PrintingChannel printing;
    printing.setOptionsPresenter({});
    host::registerHostChannels(channels, printing);
    run(Printers::initialize(db, &channels));
    Store settings = db.store(PrintController::settingsStoreName);
    settings.put("selectedPrinter", lab.eveQueue().toStdString());
    settings.put("confirmationPrintMode", "off");
    PrintControllerTiming timing;
    timing.pollInterval = std::chrono::hours(1);
    auto print = run(PrintController::create(nullptr, QStringLiteral("bench"), nlohmann::ordered_json(), db, timing));
    while (print->printSizes.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    auto api = run(QuillonApiController::create(db, QStringLiteral("bench")));
    run(api->setApiUrl(QStringLiteral("http://127.0.0.1:9")));
    auto events = run(EventsController::create(*api, db));
    PhotoControllerTiming photoTiming;
    photoTiming.cloudPollInterval = std::chrono::hours(1);
    photoTiming.autoDeleteFirstRun = std::chrono::hours(1);
    auto photos = run(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), photoTiming));
    WebServerController::Options options;
    options.ports = {18641};
    options.channels = &channels;
    auto web = run(WebServerController::create(api.get(), db, nullptr, events.get(), photos.get(), print.get(), options));
    run(web->start());
    while (web->registry.entries().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::string resource = "/ipp/print/" + web->registry.entries().front()->key.toStdString();
    const int port = web->port.value();
    const QByteArray jpeg = cameraJpeg();
    const std::string queue = lab.eveQueue().toStdString();

    // The client runs on its own thread; the station's event loop keeps this one.
    std::vector<double> answer, accepted, eve;
    std::atomic<bool> done{false};
    std::thread client([&] {
        for (int i = 0; i < count; ++i) {
            const int before = jobCount(queue.c_str());
            const auto start = Clock::now();
            const double ms = printJob("127.0.0.1", port, resource, jpeg);
            if (ms < 0)
                break;
            answer.push_back(ms);
            while (jobCount(queue.c_str()) <= before &&
                   Clock::now() - start < std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            accepted.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // The next phone comes when the station has finished this photo.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        for (int i = 0; i < count; ++i) {
            const double ms = printJob("127.0.0.1", evePort, eveResource.toStdString(), jpeg);
            if (ms >= 0)
                eve.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();

    // Hostile loads: every phone at once, each on its own thread, while the loop is watched.
    struct Load {
        const char *what;
        int phones;
        QByteArray document;
        const char *format;
        const char *compression;
    };
    const Load loads[] = {
        {"parallel gzip: 20 x gzip of 190 MiB", 20, phone_test::gzipOfZeros(190LL * 1024 * 1024), "image/jpeg", "gzip"},
        {"large-page URF: 3 x 100 MP in 124 bytes", 3, urf_samples::whitePage(10000, 10000), "image/urf", nullptr},
    };
    struct Figures {
        double peakMiB = 0, gapMs = 0, seconds = 0;
        int answered = 0, ended = 0;
        qsizetype bytes = 0;
    };
    std::vector<Figures> figures;
    std::shared_ptr<IppPrinter> target = web->registry.entries().front()->printer;
    LoopGap gap;
    for (const Load &load : loads) {
        Figures f;
        f.bytes = load.document.size();
        const std::size_t jobsBefore = target->jobs.size();
        phone_test::resetPeakResident();
        const qint64 startBytes = phone_test::peakResidentBytes();
        std::atomic<int> answered{0}, finished{0};
        std::vector<std::thread> phones;
        const auto start = Clock::now();
        gap.start();
        for (int i = 0; i < load.phones; ++i)
            phones.emplace_back([&] {
                if (printJob("127.0.0.1", port, resource, load.document, load.format, load.compression) >= 0)
                    ++answered;
                ++finished;
            });
        auto allEnded = [&] {
            if (finished < load.phones || target->jobs.size() < jobsBefore + std::size_t(answered))
                return false;
            for (std::size_t i = jobsBefore; i < target->jobs.size(); ++i) {
                const int state = target->jobs[i]->state;
                if (state != IppJobState::completed && state != IppJobState::aborted)
                    return false;
            }
            return web->receivedJobs.idle();
        };
        while (!allEnded() && Clock::now() - start < std::chrono::minutes(10))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        f.gapMs = gap.stop();
        f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (std::thread &phone : phones)
            phone.join();
        f.peakMiB = double(phone_test::peakResidentBytes() - startBytes) / (1024.0 * 1024.0);
        f.answered = answered;
        for (std::size_t i = jobsBefore; i < target->jobs.size(); ++i)
            f.ended += target->jobs[i]->state == IppJobState::completed || target->jobs[i]->state == IppJobState::aborted;
        figures.push_back(f);
    }

    const double ours = median(answer), theirs = median(eve);
    std::fprintf(out, "Print-Job of a 12 MP JPEG (%lld bytes), %d runs, median ms\n", static_cast<long long>(jpeg.size()),
                 count);
    std::fprintf(out, "  station answer:                 %8.1f\n", ours);
    std::fprintf(out, "  station to CUPS job accepted:   %8.1f\n", median(accepted));
    std::fprintf(out, "  ippeveprinter answer:           %8.1f\n", theirs);
    std::fprintf(out, "  answer ratio ippeveprinter/station: %.2f (above 1 = station faster)\n",
                 ours > 0 ? theirs / ours : 0.0);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figures &f = figures[i];
        std::fprintf(out, "%s (%lld bytes each)\n", loads[i].what, static_cast<long long>(f.bytes));
        std::fprintf(out, "  answered %d of %d, ended %d, in %.1f s\n", f.answered, loads[i].phones, f.ended, f.seconds);
        std::fprintf(out, "  peak memory over the start:     %8.0f MiB\n", f.peakMiB);
        std::fprintf(out, "  event loop's largest gap:       %8.1f ms\n", f.gapMs);
    }
    std::fflush(out);
    run(web->stop());
    web->dispose();
    photos->dispose();
    events->dispose();
    print->dispose();
    return answer.size() == std::size_t(count) ? 0 : 1;
}
