// velloway-print-photo [--copies N] [--size NAME] [--qr] [--strip] [--event CODE] QUEUE PHOTO
//
// Prints one photo through the station's whole print road to a CUPS queue: the host's
// printing channel runs in this process over the scheduler of CUPS_SERVER (or the
// system's), the print controller selects QUEUE, and the photo is a record of a throw-away
// database. The road's log lines and notices go to stderr and stdout; the exit code is 0
// when the photo reached the printer.
#include "controllers/print_controller.h"
#include "printers/printers.h"
#include "printing_channel.h"

#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include "tools/tool_support.h"

#include <cstdio>
#include <exception>

namespace {

int usage() {
    std::fprintf(stderr, "usage: velloway-print-photo [--copies N] [--size NAME] [--qr] [--strip] [--event CODE] QUEUE PHOTO\n");
    return 2;
}

// The tool itself; its objects are gone when it returns.
int run() {
    int copies = 1;
    QString sizeName, eventCode = QStringLiteral("demo");
    bool qr = false, strip = false;
    QStringList positional;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--copies") && i + 1 < args.size())
            copies = args[++i].toInt();
        else if (a == QLatin1String("--size") && i + 1 < args.size())
            sizeName = args[++i];
        else if (a == QLatin1String("--event") && i + 1 < args.size())
            eventCode = args[++i];
        else if (a == QLatin1String("--qr"))
            qr = true;
        else if (a == QLatin1String("--strip"))
            strip = true;
        else if (a.startsWith(QLatin1String("--")))
            return usage();
        else
            positional << a;
    }
    if (positional.size() != 2 || copies < 1)
        return usage();
    const QString queue = positional[0];
    const QString photoPath = QFileInfo(positional[1]).absoluteFilePath();
    QImageReader reader(photoPath);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        std::fprintf(stderr, "cannot read the size of %s\n", qPrintable(photoPath));
        return 1;
    }

    QTemporaryDir dir;
    Database db(dir.filePath(QStringLiteral("print-photo.db")));
    MethodChannelRegistry registry;
    host::PrintingChannel printing;
    QString error;
    std::unique_ptr<PrintController> controller =
        printControllerFor(db, registry, printing, queue, QStringLiteral("demo"));
    if (!controller)
        return 1;
    PrintController &pc = *controller;
    QObject::connect(&pc, &PrintController::onMessage, [](const QString &message, bool isError) {
        std::printf("%s%s\n", isError ? "ERROR: " : "", qPrintable(message));
    });
    if (qr) {
        QrConfig config = pc.qrConfig.value();
        config.enabled = true;
        pc.qrConfig.set(config);
    }

    Photo photo;
    photo.id = QStringLiteral("demo-photo");
    photo.fileId = QStringLiteral("demo-photo");
    photo.eventcode = eventCode;
    photo.path = photoPath;
    photo.width = stored.width();
    photo.height = stored.height();
    photo.strip = strip;
    photo.source = PhotoSource::cloud;
    db.store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());

    PrintRoadOptions options;
    options.manual = true;
    options.includeQr = qr;
    if (!sizeName.isEmpty()) {
        const auto sizes = pc.printSizes.value().value_or(PrintSizesByMode());
        const auto normal = sizes.find(PrintMode::normal);
        if (normal != sizes.end())
            for (const PrintSize &size : normal->second)
                if (size.name() == sizeName)
                    options.forcedSize = size;
        if (!options.forcedSize) {
            std::fprintf(stderr, "queue %s has no size named %s\n", qPrintable(queue), qPrintable(sizeName));
            return 1;
        }
    }
    const std::vector<Photo> photos{photo};
    auto outcome = runTask(pc.print(photos, copies, options), &error);
    printing.waitForIdle();
    if (!outcome) {
        std::fprintf(stderr, "print: %s\n", qPrintable(error));
        return 1;
    }
    const auto record = db.store(QStringLiteral("photos")).get(photo.fileId);
    std::printf("sent %d, failed %d, skipped %d\n", outcome->sent, outcome->failed, outcome->skipped);
    if (record)
        std::printf("photo record: last_print_size=%s last_print_copies=%s last_print_mode=%s\n",
                    record->value("last_print_size", nlohmann::ordered_json()).dump().c_str(),
                    record->value("last_print_copies", nlohmann::ordered_json()).dump().c_str(),
                    record->value("last_print_mode", nlohmann::ordered_json()).dump().c_str());
    pc.dispose();
    return outcome->sent == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) { return offscreenToolMain(argc, argv, run); }
