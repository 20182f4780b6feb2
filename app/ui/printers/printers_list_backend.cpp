#include "ui/printers/printers_list_backend.h"

#include "controllers/print_controller.h"
#include "platform/log.h"
#include "ui/printers/printer_config_rules.h"

bool PrintersListBackend::openHelp() {
    AppScope *scope = this->scope();
    if (!scope)
        return false;
    const QString url = scope->missingPrinterHelpUrl();
    if (url.isEmpty())
        return false;
    // An address from outside is opened only as a web address; anything else counts as absent.
    if (!AppScope::isWebAddress(url)) {
        devLog(QStringLiteral("[printers] \"missingPrinterHelpUrl\" is not a web address, not opened: %1")
                   .arg(devlog::clientText(url)));
        return false;
    }
    scope->openUrl(url); // whether something opened it does not matter here
    return true;
}

QCoro::Task<void> PrintersListBackend::openConfiguration(const QString &printerNameArg) {
    const QString printerName = printerNameArg;
    QPointer<AppScope> scope = this->scope();
    if (!scope || !scope->printController())
        co_return;
    std::optional<Printer> printer;
    for (const Printer &listed : scope->printController()->printers.value())
        if (listed.name == printerName)
            printer = listed;
    if (!printer)
        co_return;
    const QVariantMap properties{{QStringLiteral("printer"), printer_config::printerToVariant(*printer)}};
    const QString page = PageService::printerConfig;
    co_await scope->pages()->push(page, properties);
    // The sizes follow the stores whether or not this list is still shown, and also when
    // the page was left with its changes discarded.
    if (!scope)
        co_return;
    QPointer<PrintController> controller = scope->printController();
    if (controller)
        co_await controller->refreshPrintSizes();
}
