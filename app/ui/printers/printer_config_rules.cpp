/*
 * Implements the option-map comparison, margin merge, starting driver settings and display texts
 * declared in the header. Every function is stateless and works only on its arguments. `mapEquals`
 * uses `valuesEqual` to treat a "configuration" list specially. `printerToVariant` and
 * `printerFromVariant` form a round trip in which the status travels by name, and a name that
 * doesn't match falls back to disconnected.
 */
#include "ui/printers/printer_config_rules.h"

#include "models/model_json.h"

#include <algorithm>
#include <cmath>

using nlohmann::ordered_json;

namespace printer_config {

namespace {

const char kConfiguration[] = "configuration";

// `at()` throws when the key is missing from either map, so callers must check both first, as
// `mapEquals` does. When both sides of "configuration" are arrays, the bytes are ignored and only
// the marks decide. If either side is not an array, plain JSON equality applies.
bool valuesEqual(const char *key, const OptionMap &a, const OptionMap &b) {
    const ordered_json &x = a.values.at(key);
    const ordered_json &y = b.values.at(key);
    if (std::string_view(key) == kConfiguration && x.is_array() && y.is_array())
        return a.configurationMark == b.configurationMark;
    return x == y;
}

} // namespace

bool mapEquals(const std::optional<OptionMap> &a, const std::optional<OptionMap> &b) {
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    // Together with the containment check below, equal sizes mean equal key sets, since JSON
    // object keys are unique.
    if (a->values.size() != b->values.size())
        return false;
    for (auto it = a->values.begin(); it != a->values.end(); ++it) {
        if (!b->values.contains(it.key()))
            return false;
        if (!valuesEqual(it.key().c_str(), *a, *b))
            return false;
    }
    return true;
}

ordered_json mergeMarginResult(const ordered_json &options, const MarginConfig &result) {
    // Options that are not an object (null, an array) are dropped, and the merge starts from an
    // empty object.
    ordered_json merged = options.is_object() ? options : ordered_json::object();
    const ordered_json fields = result.toWindowsOptionsMap();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        merged[it.key()] = it.value();
    // Page margins and bleeds that end at (nearly) zero leave the size on the defaults
    // instead of pinning a 0.
    const std::pair<const char *, std::optional<double>> removable[] = {
        {"page-top", result.topMm},
        {"page-bottom", result.bottomMm},
        {"page-left", result.leftMm},
        {"page-right", result.rightMm},
        {"bleed-horizontal", result.bleedHorizontalMm},
        {"bleed-vertical", result.bleedVerticalMm},
    };
    // Example: topMm 0.03 erases "page-top" even though the result's fields just wrote it. An
    // unset bottomMm erases a previously stored "page-bottom". Exactly 0.05 is kept.
    for (const auto &[key, value] : removable)
        if (!value || std::fabs(*value) < 0.05)
            merged.erase(key);
    return merged;
}

std::optional<QByteArray> startingDeviceMode(const ordered_json &options) {
    if (!options.is_object() || !options.contains(kConfiguration) || !options.at(kConfiguration).is_array())
        return std::nullopt;
    QByteArray bytes;
    // Example: [0, 255, 16] gives three bytes. A single 256, -1 or non-integer item makes the
    // whole list none. An empty list gives empty bytes rather than none.
    for (const ordered_json &item : options.at(kConfiguration)) {
        const std::optional<qint64> value = model_json::integerValue(item);
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        bytes.append(char(quint8(*value)));
    }
    return bytes;
}

QString enableEntry(const PrintSize &size, PrintMode mode) { return size.code() + u'/' + printModeName(mode); }

// Printing shares the "Connected" text but gets its own icon, and error uses a smaller icon.
// Disconnected falls through to the final return, as would any value outside the four cases.
StatusLine printerStatusLine(PrinterStatus status) {
    switch (status) {
    case PrinterStatus::connected:
        return {QStringLiteral("check"), 16, QStringLiteral("Connected"), false};
    case PrinterStatus::printing:
        return {QStringLiteral("print"), 16, QStringLiteral("Connected"), false};
    case PrinterStatus::error:
        return {QStringLiteral("warning"), 14, QStringLiteral("Error"), true};
    case PrinterStatus::disconnected:
        break;
    }
    return {QStringLiteral("close"), 16, QStringLiteral("Disconnected"), true};
}

StatusBadge printerStatusBadge(PrinterStatus status) {
    switch (status) {
    case PrinterStatus::connected:
        return {QStringLiteral("green"), QStringLiteral("Connected")};
    case PrinterStatus::printing:
        return {QStringLiteral("blue"), QStringLiteral("Printing")};
    case PrinterStatus::error:
        return {QStringLiteral("red"), QStringLiteral("Error")};
    case PrinterStatus::disconnected:
        break;
    }
    return {QStringLiteral("red"), QStringLiteral("Disconnected")};
}

// Example: 0 gives "0 unsaved changes" and 1 gives "1 unsaved change".
QString wideChangeText(int count) {
    return QStringLiteral("%1 unsaved change%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString narrowChangeText(int count) { return QStringLiteral("%1 change%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")); }

QString modeLabel(PrintMode mode) {
    return mode == PrintMode::strip ? QStringLiteral("Photo Strip(s)") : QStringLiteral("Normal");
}

QString modeChip(PrintMode mode) { return mode == PrintMode::strip ? QStringLiteral("STRIP") : QStringLiteral("NORMAL"); }

// Example: 800 gives 240, 500 gives 150 which is raised to 200, and 1200 gives 360 which is capped
// at 320.
double sizeListWidth(double panesWidth) { return std::clamp(panesWidth * 0.3, 200.0, 320.0); }

QVariantMap printerToVariant(const Printer &printer) {
    return {{QStringLiteral("name"), printer.name},
            {QStringLiteral("driverName"), printer.driverName ? QVariant(*printer.driverName) : QVariant()},
            {QStringLiteral("isDefault"), printer.isDefault},
            {QStringLiteral("status"), printerStatusName(printer.status)}};
}

std::optional<PrinterStatus> printerStatusFromName(const QString &name) {
    for (PrinterStatus status : {PrinterStatus::connected, PrinterStatus::disconnected, PrinterStatus::printing,
                                 PrinterStatus::error})
        if (printerStatusName(status) == name)
            return status;
    return std::nullopt;
}

// A missing "isDefault" reads as false. `driverName` stays unset when its value is missing or
// null.
Printer printerFromVariant(const QVariantMap &map) {
    Printer printer;
    printer.name = map.value(QStringLiteral("name")).toString();
    const QVariant driver = map.value(QStringLiteral("driverName"));
    if (!driver.isNull() && driver.isValid())
        printer.driverName = driver.toString();
    printer.isDefault = map.value(QStringLiteral("isDefault")).toBool();
    printer.status = printerStatusFromName(map.value(QStringLiteral("status")).toString())
                         .value_or(PrinterStatus::disconnected);
    return printer;
}

// The text is returned unchanged unless it starts with "[" and a "] " follows after the first
// character.
QString jsonSyntaxMessage(const std::exception &error) {
    // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype end = text.indexOf(QLatin1String("] "));
        if (end > 0)
            text = text.mid(end + 2);
    }
    return text;
}

} // namespace printer_config
