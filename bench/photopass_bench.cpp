// Photo passes at event scale, against a private cupsd whose queue prints to /dev/null:
//   - a pre-print run of 500 passes (two variable QR layers, a background picture and text
//     on 4x6 at 300 dpi) for an event that already holds 99,000 used codes: passes per
//     minute, time per pass against making one pass plus printing one, each timed alone,
//     and memory after 100 passes against after 500;
//   - the designer's first frame over a 24-megapixel background and 30 layers.
// The whole station runs in its window (under Xvfb when there is no display).
#include "xvfb_reexec.h"

#include "app_entry.h"
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "imaging/photo_pass.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "platform/paths.h"
#include "print_lab.h"
#include "printers/printers_windows.h"
#include "printing_channel.h"
#include "providers.h"
#include "support/offline_station.h"
#include "ui/photopass/pass_designer_backend.h"
#include "ui/photopass/pass_preprint_backend.h"
#include "ui/photopass/photo_pass_page_backend.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

bool waitUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <typename T>
T run(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

// Resident and peak memory of this process in MiB (/proc/self/status).
double memoryMiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QString picture(const QString &name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x1A, 0x23, 0x7E));
    g.setColorAt(1, QColor(0xF5, 0x7C, 0x00));
    painter.fillRect(image.rect(), g);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(i * 9, 200, 220));
        painter.drawEllipse(QPoint((i * 97) % w, (i * 151) % h), w / 12, h / 14);
    }
    painter.end();
    const QString path = QDir(ensurePhotoPassFolder()).filePath(name);
    image.save(path, "JPEG", 90);
    return path;
}

PassLayer qrLayer(double y) {
    PassLayer layer;
    layer.type = LayerType::qrGroup;
    layer.x = 0.2, layer.y = y, layer.width = 0.6, layer.height = 0.3;
    layer.cidY = y + 0.31;
    return layer;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    // The station started here would otherwise probe every host of the real local networks.
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    if (const int rc = runUnderXvfbWithoutDisplay(argc, argv))
        return rc;
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    host_testing::PrintLab lab(false);
    if (!lab.error().isEmpty()) {
        std::fprintf(stderr, "photo pass bench: %s\n", qPrintable(lab.error()));
        return 1;
    }
    qputenv("CUPS_SERVER", lab.socketPath().toUtf8());
    const QString queue = QStringLiteral("velloway-null");
    if (!lab.cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                                    QStringLiteral("file:/dev/null"), QStringLiteral("-P"),
                                                    lab.fileQueuePpd()})) {
        std::fprintf(stderr, "photo pass bench: could not add the /dev/null queue\n");
        return 1;
    }

    // Log lines would drown the figures: they go to /dev/null, the figures to the
    // original standard output.
    std::fflush(stdout);
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!std::freopen("/dev/null", "w", stdout) || !out)
        return 1;
    host::PrintingChannel printing;
    printing.setOptionsPresenter({});
    host::registerHostChannels(MethodChannelRegistry::instance(), printing);

    int status = 0;
    {
        QQmlApplicationEngine engine;
        if (!velloway::startAppWith(engine, testing_support::offlineStationOptions()))
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        AppScope *scope = engine.findChild<AppScope *>();
        if (!window || !scope || !waitUntil([&] { return scope->isReady(); }, 60'000)) {
            std::fprintf(stderr, "photo pass bench: the station did not start\n");
            return 1;
        }
        window->resize(1600, 1000);
        window->show();
        PrintController &print = *scope->printController();
        print.quickStartSeen.set(true);
        run(print.refresh());

        const std::vector<PrintSize> sizes = run(print.printersAccess().supportedSizes(queue));
        const auto fourBySix = std::find_if(sizes.begin(), sizes.end(), [](const PrintSize &size) {
            return std::abs(size.widthMm() - 101.6) < 1 && std::abs(size.heightMm() - 152.4) < 1;
        });
        if (fourBySix == sizes.end()) {
            std::fprintf(stderr, "photo pass bench: the queue has no 4x6\n");
            return 1;
        }
        PhotoPassConfig design;
        design.printerName = queue;
        design.printSizeName = fourBySix->code();
        design.backgroundImagePath = picture(QStringLiteral("bg-bench.jpg"), 1200, 1800);
        design.layers = {PhotoPassConfig::defaultTemplate()[0], qrLayer(0.15), qrLayer(0.55)};
        print.photoPassConfig.set(design);

        const QString event = QStringLiteral("BENCH");
        scope->database()->store(EventsController::storeName).put(event, Event(event, QStringLiteral("Bench")).toMap());
        qobject_cast<EventsController *>(scope->eventsController())->get(10);
        auto &photos = *qobject_cast<PhotoController *>(scope->photoController());
        QStringList used;
        for (int i = 0; i < 99'000; ++i)
            used << QStringLiteral("Z%1").arg(i, 5, 10, QLatin1Char('0'));
        photos.addUsedPassIds(event, used);

        // Making one pass, and printing one, each alone.
        const std::pair<int, int> dpi = run(print.printersAccess().getDpi(queue));
        std::vector<double> generateMs, printMs;
        std::optional<QString> sample;
        for (int i = 0; i < 9; ++i) {
            const PhotoPassGroupData groups = PhotoPass::generateGroupData(design, {});
            QElapsedTimer timer;
            timer.start();
            std::optional<QString> file = run(PhotoPass::generate(design, {double(dpi.first), double(dpi.second)},
                                                                  event, true, *fourBySix, groups));
            generateMs.push_back(timer.nsecsElapsed() / 1e6);
            if (file && !sample)
                sample = file;
            else if (file)
                QFile::remove(*file);
        }
        const Printer printer = *std::find_if(print.printers.value().begin(), print.printers.value().end(),
                                              [&](const Printer &p) { return p.name == queue; });
        for (int i = 0; sample && i < 9; ++i) {
            QElapsedTimer timer;
            timer.start();
            run(print.printersAccess().print(1, *sample, PrintMode::normal, std::nullopt, *fourBySix, printer));
            printMs.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (sample)
            QFile::remove(*sample);
        printing.waitForIdle();
        // The lab's cupsd keeps finished jobs and takes 500 at most: the single prints above
        // would make it refuse the last passes of the run.
        lab.cupsCommand(QStringLiteral("cancel"), {QStringLiteral("-a"), QStringLiteral("-x"), queue});

        // The run.
        PassPreprintBackend batch;
        batch.setScope(scope);
        batch.componentComplete();
        batch.chooseEvent(event);
        batch.setQuantityText(QStringLiteral("500"));
        double rssAt100 = 0;
        QObject::connect(&batch, &PassPreprintBackend::stateChanged, [&] {
            if (batch.printed() + batch.failed() == 100 && rssAt100 == 0)
                rssAt100 = memoryMiB("VmRSS:");
        });
        QElapsedTimer runTimer;
        runTimer.start();
        run(batch.run());
        const double runMs = runTimer.nsecsElapsed() / 1e6;
        const double rssAt500 = memoryMiB("VmRSS:");
        printing.waitForIdle();
        const double perPass = runMs / 500;
        const double alone = median(generateMs) + median(printMs);
        std::fprintf(out,
                     "pre-print 500 passes (2 variable QR, background, text; 4x6 at %d dpi; 99,000 codes before): "
                     "%.0f passes/min, %.1f ms per pass, %d printed, %d failed\n",
                     dpi.first, 60'000.0 / perPass, perPass, batch.printed(), batch.failed());
        std::fprintf(out, "  alone: PhotoPass::generate %.1f ms median, one host print %.1f ms median; per pass "
                          "%.2f x their sum (target: at most 1.1)\n",
                     median(generateMs), median(printMs), perPass / alone);
        std::fprintf(out, "  memory: %.0f MiB after 100 passes, %.0f MiB after 500, peak %.0f MiB (target: no growth "
                          "with the number of passes)\n",
                     rssAt100, rssAt500, memoryMiB("VmHWM:"));
        std::fflush(out);
        if (batch.printed() != 500)
            status = 1;

        // The designer's first frame over a 24-megapixel background and 30 layers.
        PhotoPassConfig heavy = design;
        heavy.backgroundImagePath = picture(QStringLiteral("bg-24mp.jpg"), 6000, 4000);
        heavy.layers.clear();
        for (int i = 0; i < 30; ++i) {
            static const QString types[] = {LayerType::text, LayerType::shape, LayerType::qrGroup, LayerType::image};
            PassLayer layer;
            layer.type = types[i % 4];
            layer.label = QStringLiteral("Layer %1").arg(i);
            layer.text = QStringLiteral("Line %1").arg(i);
            layer.y = 0.03 * i;
            layer.height = 0.05;
            heavy.layers.push_back(layer);
        }
        print.photoPassConfig.set(heavy);
        scope->navigationController()->navigateToDestination(QStringLiteral("photo_pass"));
        PhotoPassPageBackend *page = nullptr;
        waitUntil([&] { return (page = engine.rootObjects().value(0)->findChild<PhotoPassPageBackend *>()) != nullptr; },
                  10'000);
        if (!page) {
            std::fprintf(stderr, "photo pass bench: no Photo Pass page\n");
            return 1;
        }
        waitUntil([] { return false; }, 500); // the page settles before the clock starts
        bool swapped = false;
        QElapsedTimer frame;
        frame.start();
        page->openDesignEditor();
        QQuickItem *canvas = nullptr;
        waitUntil([&] { return (canvas = findItem(window->contentItem(), QStringLiteral("passCanvas"))) != nullptr; },
                  10'000);
        auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        waitUntil([&] { return swapped; }, 10'000);
        const double firstFrame = frame.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        QQuickItem *background = findItem(window->contentItem(), QStringLiteral("passBackgroundImage"));
        waitUntil([&] { return background && background->property("status").toInt() == 1; }, 20'000);
        const double backgroundReady = frame.nsecsElapsed() / 1e6;
        std::fprintf(out, "designer with a 24 MP background and 30 layers: first frame after %.0f ms, background "
                          "drawn after %.0f ms (target: first frame under 1000 ms)\n",
                     firstFrame, backgroundReady);
        std::fflush(out);
        scope->dispose();
    }
    printing.waitForIdle();
    host::unregisterHostChannels(MethodChannelRegistry::instance());
    lab.cupsCommand(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
    return status;
}
