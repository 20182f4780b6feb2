// Time from a "print" call on the printing channel to the job being accepted by CUPS,
// for the two photo shapes a station prints most: a 1200x1800 PNG (what the print road
// hands over) and a 12-megapixel camera JPEG. A private cupsd (tests/host/print_lab)
// with its file queue stopped, so only the host's work and the hand-over are timed.
#include "native_print_log.h"
#include "platform/method_channel.h"
#include "printing_channel.h"
#include "print_lab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

QImage photo(int w, int h) {
    // Gradients and shapes so the encoders have real work, like a photo.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter painter(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 200));
    g.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(img.rect(), g);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(i * 9, 200, 220));
        painter.drawEllipse(QPoint((i * 97) % w, (i * 151) % h), w / 12, h / 14);
    }
    return img;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    host_testing::PrintLab lab(false);
    if (!lab.error().isEmpty()) {
        std::fprintf(stderr, "host print bench: %s\n", qPrintable(lab.error()));
        return 1;
    }
    const QString socket = lab.socketPath();
    const QString queue = lab.fileQueue();
    qputenv("CUPS_SERVER", socket.toUtf8());
    lab.cupsCommand(QStringLiteral("cupsdisable"), {queue});

    const QString png = dir.path() + QStringLiteral("/print.png");
    const QString jpeg = dir.path() + QStringLiteral("/camera.jpg");
    photo(1200, 1800).save(png, "PNG");
    photo(4000, 3000).save(jpeg, "JPG", 92);

    // The printing code's log lines would drown the figures: they go to /dev/null, the
    // figures to the original standard output.
    std::fflush(stdout);
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!std::freopen("/dev/null", "w", stdout) || !out)
        return 1;
    auto &registry = MethodChannelRegistry::instance();
    host::PrintingChannel printing;
    printing.setOptionsPresenter({});
    host::registerHostChannels(registry, printing);

    auto callOnce = [&](const QVariantMap &args) {
        QEventLoop loop;
        MethodReply reply;
        QElapsedTimer timer;
        timer.start();
        registry.invoke(host::kPrintingChannel, QStringLiteral("print"), args, [&](const MethodReply &r) {
            reply = r;
            loop.quit();
        });
        loop.exec();
        return std::make_pair(reply.isSuccess(), timer.nsecsElapsed() / 1e6);
    };

    QByteArray config;
    {
        QEventLoop loop;
        registry.invoke(host::kPrintingChannel, QStringLiteral("getDefaultConfig"),
                        QVariantMap{{QStringLiteral("printerName"), queue}}, [&](const MethodReply &r) {
                            config = r.value.toByteArray();
                            loop.quit();
                        });
        loop.exec();
    }

    int status = 0;
    const struct {
        const char *label;
        QString path;
    } cases[] = {{"1200x1800 PNG on 4x6 at 300 dpi", png}, {"4000x3000 JPEG (12 MP) on 4x6 at 300 dpi", jpeg}};
    for (const auto &c : cases) {
        const QVariantMap args{{QStringLiteral("printerName"), queue},
                               {QStringLiteral("imagePath"), c.path},
                               {QStringLiteral("configuration"), config}};
        callOnce(args); // warm-up
        std::vector<double> ms;
        for (int i = 0; i < 9; ++i) {
            const auto [ok, elapsed] = callOnce(args);
            if (!ok)
                status = 1;
            ms.push_back(elapsed);
        }
        std::sort(ms.begin(), ms.end());
        std::fprintf(out, "print to CUPS accepted, %s: median %.1f ms (min %.1f, max %.1f, %zu runs)\n", c.label,
                     ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
        std::fflush(out);
    }
    host::unregisterHostChannels(registry);
    printing.waitForIdle();
    lab.cupsCommand(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
    return status;
}
