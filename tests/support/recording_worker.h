// The printing side of the worker stations that crash tests kill and start again: one
// printer on a channel that appends "<file name> <copies>" to a file for every print, and a
// print controller that auto-prints to it.
#pragma once

#include "wait_until.h"
#include "controllers/print_controller.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "tools/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTask>

namespace worker_support {

// Every argument given as "--name value" pairs.
inline QMap<QString, QString> pairedArguments(const QStringList &args) {
    QMap<QString, QString> arg;
    for (int i = 0; i + 1 < args.size(); i += 2)
        arg[args[i]] = args[i + 1];
    return arg;
}

// Registers the recording channel on `registry` and starts the print controller on `db`,
// waiting until it knows the printer's sizes.
inline auto startRecordingPrinter(Database &db, MethodChannelRegistry &registry, const QString &printsFile) {
    const QString printer = QStringLiteral("Worker Printer");
    registry.setHandler(kPrintingChannelName, [printer, printsFile](const QString &method, const QVariant &arguments,
                                                                    MethodResult result) {
        const QVariantMap a = arguments.toMap();
        if (method == QLatin1String("list"))
            return result.success(QVariantList{QVariantMap{{"name", printer}, {"driverName", "Worker"}, {"status", 1}, {"isDefault", true}}});
        if (method == QLatin1String("supportedSizes"))
            return result.success(QVariantList{QVariantMap{{"name", "4x6"}, {"code", 1}, {"widthMm", 101.6}, {"heightMm", 152.4}}});
        if (method == QLatin1String("getDpi"))
            return result.success(QVariantList{300, 300});
        if (method == QLatin1String("getDefaultConfig"))
            return result.success(QVariant());
        if (method == QLatin1String("print")) {
            QFile file(printsFile);
            file.open(QIODevice::Append);
            file.write(QStringLiteral("%1 %2\n")
                           .arg(QFileInfo(a.value(QStringLiteral("imagePath")).toString()).fileName())
                           .arg(a.value(QStringLiteral("copies")).toInt())
                           .toUtf8());
            file.close();
            return result.success(QVariant());
        }
        result.notImplemented();
    });

    QCoro::waitFor(Printers::initialize(db, &registry));
    db.store(PrintController::settingsStoreName).put("selectedPrinter", printer.toStdString());
    db.store(PrintController::settingsStoreName).put("confirmationPrintMode", "off");
    PrintControllerTiming printTiming;
    printTiming.pollInterval = std::chrono::hours(1);
    const nlohmann::ordered_json noSpoof;
    auto print = QCoro::waitFor(PrintController::create(nullptr, QStringLiteral("worker"), noSpoof, db, printTiming));
    testing_support::waitUntil([&] { return !print->printSizes.isLoading(); });
    print->autoprint.set(true);
    return print;
}

// main() of a worker station: a tool's main, off screen whatever platform the test runs on.
inline int workerMain(int &argc, char **argv, int (*body)()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return offscreenToolMain(argc, argv, body);
}

} // namespace worker_support
