#include "ui/printers/printers_section_backend.h"

#include "imaging/confirmation_print.h"
#include "controllers/print_controller.h"
#include "platform/app_error.h"
#include "platform/log.h"

namespace {

constexpr ConfirmationPrintMode kTestPrintModes[] = {ConfirmationPrintMode::everyReconnect,
                                                     ConfirmationPrintMode::firstOnly, ConfirmationPrintMode::off};

} // namespace

void PrintersSectionBackend::attach() {
    PrintController *print = scope()->printController();
    if (!print)
        return;
    connect(&print->autoprint, &ReactiveBase::changed, this, &PrintersSectionBackend::settingsChanged);
    connect(&print->confirmationPrintMode, &ReactiveBase::changed, this, &PrintersSectionBackend::settingsChanged);
    emit settingsChanged();
}

bool PrintersSectionBackend::autoprint() const {
    const PrintController *print = scope() ? scope()->printController() : nullptr;
    return print && print->autoprint.value();
}

void PrintersSectionBackend::setAutoprint(bool on) {
    if (PrintController *print = scope() ? scope()->printController() : nullptr)
        print->autoprint.set(on);
}

QStringList PrintersSectionBackend::testPrintLabels() const {
    QStringList labels;
    for (ConfirmationPrintMode mode : kTestPrintModes)
        labels << confirmationPrintModeLabel(mode);
    return labels;
}

int PrintersSectionBackend::testPrintIndex() const {
    const PrintController *print = scope() ? scope()->printController() : nullptr;
    if (!print)
        return -1;
    for (int i = 0; i < int(std::size(kTestPrintModes)); ++i)
        if (kTestPrintModes[i] == print->confirmationPrintMode.value())
            return i;
    return -1;
}

void PrintersSectionBackend::setTestPrintIndex(int index) {
    PrintController *print = scope() ? scope()->printController() : nullptr;
    if (!print || index < 0 || index >= int(std::size(kTestPrintModes)))
        return;
    print->confirmationPrintMode.set(kTestPrintModes[index]);
}

QCoro::Task<void> PrintersSectionBackend::refreshPrinters() {
    QPointer<PrintController> print = scope() ? scope()->printController() : nullptr;
    if (!print)
        co_return;
    try {
        co_await print->refresh();
    } catch (const std::exception &error) {
        // The list keeps what it showed; the poll tries again.
        devLogError(QStringLiteral("printers_section@refresh"), QStringLiteral("Refresh failed"), error);
    }
}

printer_dialogs::MarginEditRequest PrintersSectionBackend::defaultMarginsRequest(const MarginConfig &defaults,
                                                                                const std::optional<Printer> &selected) {
    printer_dialogs::MarginEditRequest request;
    request.config = defaults;
    request.mode = PrintMode::normal;
    request.sizeName = QStringLiteral("4x6");
    request.sizeCode = QStringLiteral("default");
    request.widthMm = 152;
    request.heightMm = 102;
    request.printer = selected;
    request.dpi = std::pair<int, int>(300, 300);
    request.defaultsMode = true;
    return request;
}

QCoro::Task<void> PrintersSectionBackend::_editDefaultMargins() {
    QPointer<PrintersSectionBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope || !scope->printController())
        co_return;
    QPointer<PrintController> print = scope->printController();
    const printer_dialogs::MarginEditRequest request =
        defaultMarginsRequest(print->defaultMargins.value(), print->selectedPrinter.value());
    const std::optional<MarginConfig> edited =
        co_await printer_dialogs::showVisualMarginAdjustDialog(*scope->dialogs(), request, this);
    if (!self || !print || !edited)
        co_return;
    print->defaultMargins.set(*edited);
}
