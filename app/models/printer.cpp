/*
 * Names printer states and maps spooler-decorated printer names back to one base name for
 * comparison.
 */
#include "models/printer.h"

#include <QRegularExpression>

QString printerStatusName(PrinterStatus status) {
    switch (status) {
    case PrinterStatus::connected: return QStringLiteral("connected");
    case PrinterStatus::printing: return QStringLiteral("printing");
    case PrinterStatus::error: return QStringLiteral("error");
    // disconnected, and any value outside the enum, share the return below.
    case PrinterStatus::disconnected: break;
    }
    return QStringLiteral("disconnected");
}

QString normalizePrinterName(const QString &name) {
    static const QRegularExpression copySuffix(QStringLiteral("\\s*\\(Copy\\s+[0-9]+\\)\\s*$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression numberSuffix(QStringLiteral("\\s*#[0-9]+\\s*$"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QString result = name;
    // The copy suffix goes first. "Studio #2 (Copy 1)" loses " (Copy 1)" and then " #2", leaving
    // "Studio". In "Studio (Copy 1) #2" the copy suffix is not at the end, so only " #2" goes.
    if (const auto m = copySuffix.match(result); m.hasMatch())
        result.remove(m.capturedStart(), m.capturedLength());
    if (const auto m = numberSuffix.match(result); m.hasMatch())
        result.remove(m.capturedStart(), m.capturedLength());
    return result.trimmed();
}

bool isSamePrinter(const QString &a, const QString &b) {
    // Case is folded only after both names are normalized, so the suffix patterns still need a
    // capital "Copy".
    return normalizePrinterName(a).toLower() == normalizePrinterName(b).toLower();
}
