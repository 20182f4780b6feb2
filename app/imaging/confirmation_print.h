#pragma once

// The "Ready to Print" confirmation page the print controller prints when a printer is
// newly found or reconnects: check mark, printer name, its sizes, app version, date and
// support line.

#include "models/print_size.h"
#include "models/printer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// When the confirmation page is printed; stored by name under "confirmationPrintMode".
enum class ConfirmationPrintMode { everyReconnect, firstOnly, off };
QString confirmationPrintModeName(ConfirmationPrintMode mode);
std::optional<ConfirmationPrintMode> confirmationPrintModeFromName(const QString &name);
// "Every Reconnect", "First Connect Only", "Off".
QString confirmationPrintModeLabel(ConfirmationPrintMode mode);

// The worker's input.
struct ConfirmationParams {
    QString printerName;
    int width = 0;
    int height = 0;
    QStringList normalSizeNames;
    QStringList stripSizeNames;
    QString appVersion;
    QDateTime localTime; // printed as "yyyy-MM-dd HH:mm"
};

namespace confirmation_print {
// Host name on the support line.
inline constexpr char kSupportHost[] = "help.quillon.app";
// The page as PNG bytes (worker body). Throws on a non-positive or oversized page.
QByteArray render(const ConfirmationParams &params);
} // namespace confirmation_print

class ConfirmationPrint {
public:
    // Renders the page for `size` at `dpi` (horizontal, vertical) and writes
    // "confirmation-print-<epoch ms>-<unique>.png" to the temporary folder. A missing mode in
    // `sizes` counts as no sizes. Any failure (also a dpi that gives no finite, positive
    // page) is logged as "[ConfirmationPrint] Generation failed: ..." and gives no file.
    static QCoro::Task<std::optional<QString>> generate(const std::map<PrintMode, std::vector<PrintSize>> &sizes,
                                                        QString appVersion, std::pair<double, double> dpi,
                                                        const PrintSize &size, const Printer &printer);
};
