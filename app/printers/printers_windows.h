#pragma once

// The app's one gateway to the printers: the client of the host's "com.orvella/printing"
// channel and the keeper of the per-printer stores (driver settings and adjustments per
// printer, size and mode; disabled sizes; rotation flags; the operator-modified mark). It
// is their only writer: the print controller, the configuration screen and the imports
// change them through saveSettings, copySettings and forgetSettings. It also turns one
// printer's settings into the ".pcfg" exchange map and back.
//
// No state beyond the database: every call reads the stores or asks the host anew. Calls
// have no time limit; a channel error reaches the caller as PrintingChannelError.
//
// Coroutines here take their arguments by reference and copy what they need before the
// first suspension (HACKING.md).

#include "models/margin_config.h"
#include "models/print_size.h"
#include "models/printer.h"
#include "platform/app_error.h"
#include "platform/print_limits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

class Database;
class MethodChannelRegistry;

inline const QString kPrintingChannelName = QStringLiteral("com.orvella/printing");

// Per-printer stores.
inline const QString printerOptionsStore = QStringLiteral("printer-options");
inline const QString printerDisabledSizesStore = QStringLiteral("printer-disabled-sizes");
inline const QString printerRotateLandscapeStore = QStringLiteral("printer-rotate-landscape");
inline const QString printerRotatePortraitStore = QStringLiteral("printer-rotate-portrait");
inline const QString printerOptionsModifiedStore = QStringLiteral("printer-options-modified");

// The platform name ".pcfg" files carry; files of another platform are refused.
inline constexpr char kPrinterConfigPlatform[] = "linux";
inline const QString kWrongPlatformMessage = QStringLiteral("Configuration is not for on this platform");
// Bounds of a printer configuration file (an imported ".pcfg", or a printer file of the
// remote configuration); its values nest at most bounded_json::kMaxDepth deep.
inline constexpr qsizetype kMaxPrinterConfigBytes = 1024 * 1024;

// The JSON value of a printer configuration file's bytes (UTF-8). A file over the size
// bound or nested too deep throws AppError before anything could walk it, as does a number
// no double holds (the text names its key); text that is not JSON throws nlohmann's
// parse_error.
nlohmann::ordered_json parsePrinterConfigFile(const QByteArray &bytes);

// A change to one printer's stored settings; a part left empty stays as stored.
struct PrinterConfigChange {
    // Option records by "<size>/<mode>" key: an object replaces the record, null removes it.
    std::optional<nlohmann::ordered_json> options;
    std::optional<QStringList> disabledSizes;
    std::optional<bool> rotateLandscape;
    std::optional<bool> rotatePortrait;
    // The operator has set the printer up: the start-up import leaves it alone from then on.
    bool markModified = false;
};

// Why an option record's "configuration" cannot be used as printer settings (not a list of
// byte values, or a blob whose header does not check out), or nothing.
std::optional<QString> settingsBlobProblem(const nlohmann::ordered_json &configuration);
// An option record as it may be stored from outside (the web API, a ".pcfg" file, the
// remote configuration): settings the host would not use are left out, with a log line.
nlohmann::ordered_json usableOptionRecord(const QString &recordKey, nlohmann::ordered_json record);

// An error reply of the printing channel (or no handler / not implemented).
class PrintingChannelError : public AppError {
public:
    PrintingChannelError(QString code, const QString &message, QVariant details = {})
        : AppError(message), _code(std::move(code)), _details(std::move(details)) {}
    const QString &code() const noexcept { return _code; }
    const QVariant &details() const noexcept { return _details; }

private:
    QString _code;
    QVariant _details;
};

// A printer's status from the number the printing channel lists it with: 1 ready, 2 busy,
// 3 needs attention, anything else (0: offline or not accepting jobs) disconnected.
PrinterStatus printerStatusFromCode(qint64 code);

class PrintersWindows {
public:
    // registry: the channel registry to call through (nullptr: the process-wide one).
    explicit PrintersWindows(Database &db, MethodChannelRegistry *registry = nullptr);

    Database &database() const { return _db; }

    QCoro::Task<std::vector<Printer>> list() const;
    QCoro::Task<std::vector<PrintSize>> supportedSizes(const Printer &printer) const;
    QCoro::Task<std::vector<PrintSize>> supportedSizes(const QString &printerName) const;
    // (horizontal, vertical); the host's (0, 0) for an unreadable printer is passed on.
    QCoro::Task<std::pair<int, int>> getDpi(const Printer &printer) const;
    QCoro::Task<std::pair<int, int>> getDpi(const QString &printerName) const;

    // Prints one image file; completes when the host has printed. The host's
    // "PRINT_ERROR" arrives as PrintingChannelError with the numeric code as details.
    // The host sends at most kMaxPrintCopies copies.
    QCoro::Task<void> print(int copies, const QString &imagePath, PrintMode mode,
                            std::optional<PrintOrientation> orientation, const PrintSize &size, const Printer &printer,
                            std::optional<MarginConfig> effectiveMargins = std::nullopt) const;

    // The printer's settings dialog ("configure"), starting from the given settings or,
    // without them, from the printer's defaults; completes when the operator closes it. The
    // settings confirmed, or none when the operator cancelled (or the host could not show
    // the dialog). A channel error is thrown as PrintingChannelError.
    QCoro::Task<std::optional<QByteArray>> configure(const QString &printerName,
                                                     const std::optional<QByteArray> &start) const;

    // The ".pcfg" exchange map of one printer's settings.
    QCoro::Task<nlohmann::ordered_json> exportConfig(const Printer &printer) const;
    // Stores an exchange map as printerName's settings. nullopt on success, else the reason
    // (a file for another platform; nothing is written). A map that is malformed throws
    // AppError and writes nothing.
    QCoro::Task<std::optional<QString>> importConfig(const QString &printerName,
                                                      const nlohmann::ordered_json &map) const;

    // Writes a change to printerName's settings in one transaction (a throw writes nothing).
    void saveSettings(const QString &printerName, const PrinterConfigChange &change) const;
    // Copies oldName's settings to newName (a printer renamed): option records and disabled
    // sizes newName already has are kept; its flags and mark are replaced.
    void copySettings(const QString &oldName, const QString &newName) const;
    // Removes every stored setting of printerName, its operator-modified mark included.
    void forgetSettings(const QString &printerName) const;

    // The argument map "print" sends (exposed for tests and diagnostics).
    QVariantMap printArguments(int copies, const QString &imagePath, std::optional<PrintOrientation> orientation,
                               const PrintSize &size, const Printer &printer, const QByteArray &configuration,
                               const std::optional<MarginConfig> &effectiveMargins) const;

private:
    QCoro::Task<std::optional<QByteArray>> _getDefaultConfiguration(const QString &printerName) const;
    QCoro::Task<QVariant> call(const QString &method, const QVariant &arguments) const;

    Database &_db;
    MethodChannelRegistry *_registry;
};
