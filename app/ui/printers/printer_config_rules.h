#pragma once

// The printers page's and the configuration screen's rules in plain C++: how an edited
// option map compares with the stored one, how a margin editor result merges into a size's
// options, the driver settings a size starts the printer dialog from, and the texts and
// marks the screens show for a printer's status and the unsaved changes.

#include "models/margin_config.h"
#include "models/print_size.h"
#include "models/printer.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

namespace printer_config {

// One size and mode's options as the configuration screen edits them: the record of
// "printer-options" and a mark naming where its "configuration" (the printer dialog's
// settings) came from. Settings lists are compared by where they came from, not by their
// bytes: every confirmed printer dialog gets a new mark, so it counts as a change even when
// the operator chose the settings that were stored already. Copies of a map keep its mark.
struct OptionMap {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    quint64 configurationMark = 0;
};

// Equal when both are absent, or both have the same keys with equal values; a
// "configuration" list is equal only to the list with the same mark.
bool mapEquals(const std::optional<OptionMap> &a, const std::optional<OptionMap> &b);

// The option map after the margin editor returned `result` for it: the old map (so the
// printer settings and any other keys stay) with the result's set fields in whole
// millimetres; a page or bleed key is removed when the result leaves it unset or within
// 0.05 mm of zero. Pixel keys and the offsets are never removed here: an unset one keeps
// its stored value.
nlohmann::ordered_json mergeMarginResult(const nlohmann::ordered_json &options, const MarginConfig &result);

// The settings the printer dialog starts from: the "configuration" list as bytes, or none
// when there is none or it holds anything but whole numbers 0...255.
std::optional<QByteArray> startingDeviceMode(const nlohmann::ordered_json &options);

// Enable entry of a size and mode ("<code>/<mode>"), as "printer-disabled-sizes" lists them.
QString enableEntry(const PrintSize &size, PrintMode mode);

// The status line under a printer's name in the printers list.
struct StatusLine {
    QString icon; // Material icon name
    int iconSize = 16;
    QString text;
    bool isError = false; // drawn in red
};
StatusLine printerStatusLine(PrinterStatus status);

// The configuration screen's status badge: the dot's colour ("green", "red", "blue") and
// the text.
struct StatusBadge {
    QString dot;
    QString text;
};
StatusBadge printerStatusBadge(PrinterStatus status);

// "<n> unsaved change" / "<n> change", with "s" unless n is 1.
QString wideChangeText(int count);
QString narrowChangeText(int count);
// "Normal" / "Photo Strip(s)" under a size's name, "NORMAL" / "STRIP" on its chip.
QString modeLabel(PrintMode mode);
QString modeChip(PrintMode mode);
// The size list's width: 30 % of the panes' width, at least 200 and at most 320.
double sizeListWidth(double panesWidth);
// The footer puts everything on one row from this width on.
inline constexpr double kWideFooterWidth = 900;

// Printers as the screens pass them around: {"name", "driverName", "isDefault", "status"}
// (the status by name).
QVariantMap printerToVariant(const Printer &printer);
Printer printerFromVariant(const QVariantMap &map);
std::optional<PrinterStatus> printerStatusFromName(const QString &name);

// The parser's own message of a JSON syntax error, without the library's error code.
QString jsonSyntaxMessage(const std::exception &error);

} // namespace printer_config
