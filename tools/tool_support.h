#pragma once

// For the small command-line tools: a print controller over CUPS in the tool's own process
// (runTask from run_task.h runs coroutines to their end).

#include "controllers/print_controller.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "printing_channel.h"
#include "tools/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>
#include <optional>

// A print controller on the host's printing channel (registered on `registry`), with the CUPS
// queue selected, no confirmation page and its sizes loaded; null, with a line on stderr,
// when that cannot be.
inline std::unique_ptr<PrintController> printControllerFor(Database &db, MethodChannelRegistry &registry,
                                                           host::PrintingChannel &printing, const QString &queue,
                                                           const QString &appVersion) {
    host::registerHostChannels(registry, printing);
    QString error;
    runTask([](Database &d, MethodChannelRegistry &r) -> QCoro::Task<bool> {
        co_await Printers::initialize(d, &r);
        co_return true;
    }(db, registry), &error);
    db.store(PrintController::settingsStoreName).put("selectedPrinter", queue.toStdString());
    db.store(PrintController::settingsStoreName).put("confirmationPrintMode", "off");
    PrintControllerTiming timing;
    timing.pollInterval = std::chrono::hours(24);
    const nlohmann::ordered_json noSpoof;
    auto created = runTask(PrintController::create(nullptr, appVersion, noSpoof, db, timing), &error);
    if (!created || !*created) {
        std::fprintf(stderr, "print controller: %s\n", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<PrintController> controller = std::move(*created);
    if (!controller->selectedPrinter.value() || controller->selectedPrinter.value()->name != queue) {
        std::fprintf(stderr, "queue %s is not listed by CUPS\n", qPrintable(queue));
        return nullptr;
    }
    QElapsedTimer wait;
    wait.start();
    while (controller->printSizes.isLoading() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return controller;
}
