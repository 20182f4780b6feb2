#include "utils.h"

QString recordKey(const QString &printerName, const QString &sizeCode, PrintMode mode) {
    return printerName + u'/' + sizeCode + u'/' + printModeName(mode);
}

QString recordKey(const Printer &printer, const PrintSize &size, PrintMode mode) {
    return recordKey(printer.name, size.code(), mode);
}
