#include "controllers/print_controller.h"

#include "controllers/print_pool_controller.h"
#include "models/margin_limits.h"
#include "models/model_json.h"
#include "models/settings_reader.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/log.h"
#include "printers/printers.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QPointer>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstdio>
#include <limits>

#ifndef VELLOWAY_DEFAULT_KIOSK_PIN
#define VELLOWAY_DEFAULT_KIOSK_PIN "8062"
#endif

using nlohmann::ordered_json;

namespace {

// Settings keys owned by this controller.
const QString kSelectedPrinter = QStringLiteral("selectedPrinter");
const QString kAutoprint = QStringLiteral("autoprint");
const QString kDebugMode = QStringLiteral("debugMode");
const QString kDefaultMargins = QStringLiteral("defaultMargins");
const QString kDefaultMarginsVersion = QStringLiteral("defaultMarginsVersion");
const QString kQuickStartSeen = QStringLiteral("quickStartSeen");
const QString kConfirmationPrintMode = QStringLiteral("confirmationPrintMode");
const QString kPhotoPassConfig = QStringLiteral("photoPassConfig");
const QString kQrConfig = QStringLiteral("qrConfig");
const QString kKioskPin = QStringLiteral("kioskPin");
const QString kKioskPhotoSource = QStringLiteral("kioskPhotoSource");
const QString kKioskSelectedEventcode = QStringLiteral("kioskSelectedEventcode");
const QString kKioskIdleVideoPath = QStringLiteral("kioskIdleVideoPath");
const QString kKioskSlideshowInterval = QStringLiteral("kioskSlideshowInterval");
const QString kKioskInactivityTimeout = QStringLiteral("kioskInactivityTimeout");
// The kiosk's timers run in milliseconds: longer than this wraps around to a negative interval.
constexpr int kMaxKioskSeconds = std::numeric_limits<int>::max() / 1000;
const QString kKioskSlideshowEnabled = QStringLiteral("kioskSlideshowEnabled");

// Diagnostics of the printer list and sizes go to standard output.
void debugOut(const QString &line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

MarginConfig builtInDefaultMargins() {
    MarginConfig margins;
    margins.topMm = 0.0;
    margins.bottomMm = 0.0;
    margins.leftMm = 0.0;
    margins.rightMm = 0.0;
    return margins;
}

std::optional<Printer> findByName(const std::vector<Printer> &list, const QString &name, bool connectedOnly) {
    for (const Printer &printer : list)
        if (printer.name == name && (!connectedOnly || printer.isConnected()))
            return printer;
    return std::nullopt;
}

std::vector<Printer> connectedOf(const std::vector<Printer> &list) {
    std::vector<Printer> out;
    for (const Printer &printer : list)
        if (printer.isConnected())
            out.push_back(printer);
    return out;
}

QString quoted(const QString &name) { return u'"' + name + u'"'; }

} // namespace

QString kioskPhotoSourceName(KioskPhotoSource source) {
    return source == KioskPhotoSource::selectedEvent ? QStringLiteral("selectedEvent") : QStringLiteral("allEvents");
}

std::optional<KioskPhotoSource> kioskPhotoSourceFromName(const QString &name) {
    if (name == QLatin1String("selectedEvent"))
        return KioskPhotoSource::selectedEvent;
    if (name == QLatin1String("allEvents"))
        return KioskPhotoSource::allEvents;
    return std::nullopt;
}

QString printerChangeTypeName(PrinterChangeType type) {
    switch (type) {
    case PrinterChangeType::appeared: return QStringLiteral("appeared");
    case PrinterChangeType::disappeared: return QStringLiteral("disappeared");
    case PrinterChangeType::renamed: break;
    }
    return QStringLiteral("renamed");
}

QString defaultKioskPin() { return QStringLiteral(VELLOWAY_DEFAULT_KIOSK_PIN); }

// What create() read, handed to the constructor.
struct PrintController::Start {
    Analytics *analytics = nullptr;
    QString appVersion;
    QMap<QString, QString> autoSpoofSizes;
    std::optional<Printer> printer;
    std::vector<Printer> listing;
    bool autoprint = true;
    bool debugMode = false;
    MarginConfig defaultMargins = builtInDefaultMargins();
    bool quickStartSeen = false;
    ConfirmationPrintMode confirmationPrintMode = ConfirmationPrintMode::everyReconnect;
    PhotoPassConfig photoPassConfig;
    QrConfig qrConfig = QrConfig::defaults();
    QString kioskPin = defaultKioskPin();
    KioskPhotoSource kioskPhotoSource = KioskPhotoSource::allEvents;
    std::optional<QString> kioskSelectedEventcode;
    std::optional<QString> kioskIdleVideoPath;
    int kioskSlideshowInterval = 5;
    int kioskInactivityTimeout = 30;
    bool kioskSlideshowEnabled = true;
};

QCoro::Task<std::unique_ptr<PrintController>> PrintController::create(Analytics *analytics,
                                                                       const QString &appVersionArg,
                                                                       const ordered_json &autoSpoofSizesArg,
                                                                       Database &db, PrintControllerTiming timing) {
    // Copies first: the caller's values may be gone once this suspends.
    const QString version = appVersionArg;
    const ordered_json spoof = autoSpoofSizesArg;
    PrintersWindows &access = Printers::instance();
    const SettingsReader settings(db.store(settingsStoreName), QStringLiteral("[PrintController]"));

    Start start;
    start.analytics = analytics;
    start.appVersion = version;
    const std::optional<QString> savedName = settings.text(kSelectedPrinter);
    start.autoprint = settings.boolean(kAutoprint, true);
    start.debugMode = settings.boolean(kDebugMode, false);
    const std::optional<QString> modeName = settings.text(kConfirmationPrintMode);
    start.quickStartSeen = settings.boolean(kQuickStartSeen, false);

    start.listing = co_await access.list();

    if (modeName)
        start.confirmationPrintMode =
            confirmationPrintModeFromName(*modeName).value_or(ConfirmationPrintMode::everyReconnect);

    if (spoof.is_object())
        for (auto it = spoof.begin(); it != spoof.end(); ++it)
            start.autoSpoofSizes.insert(QString::fromStdString(it.key()), model_json::textOf(it.value()));

    // Margins written by older versions started from non-zero values; they are reset once.
    Store store = db.store(settingsStoreName);
    if (settings.integer(kDefaultMarginsVersion, 0) < 1) {
        if (store.remove(kDefaultMargins))
            devLog(QStringLiteral("[Migration] Reset default margins from old non-zero values to zero"));
        store.put(kDefaultMarginsVersion, 1);
    } else if (const auto margins = settings.raw(kDefaultMargins)) {
        try {
            start.defaultMargins = MarginConfig::fromJson(*margins);
        } catch (const std::exception &) {
            settings.wrongType(kDefaultMargins);
        }
    }

    if (const auto pass = settings.raw(kPhotoPassConfig)) {
        try {
            start.photoPassConfig = PhotoPassConfig::fromMap(*pass);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[PrintController] Failed to load Photo Pass config, using defaults: ") + errorMessage(e));
            start.photoPassConfig = PhotoPassConfig();
        }
    }
    if (const auto qr = settings.raw(kQrConfig)) {
        try {
            start.qrConfig = QrConfig::fromMap(*qr);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[PrintController] Failed to load QR config, using defaults: ") + errorMessage(e));
            start.qrConfig = QrConfig::defaults();
        }
    }

    if (const std::optional<QString> stored = settings.text(kKioskPin)) {
        SecretBox box;
        const std::optional<QString> pin = box.open(*stored);
        // No keypad entry could ever match a PIN that is empty or holds other than digits.
        const bool digits = pin && !pin->isEmpty() &&
                            std::all_of(pin->begin(), pin->end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits)
            start.kioskPin = *pin;
        else if (pin)
            devLog(QStringLiteral("[PrintController] Stored kiosk PIN is not a PIN of digits, using its default"));
        else
            devLog(QStringLiteral("[PrintController] Stored kiosk PIN could not be read, using its default"));
    }
    if (const std::optional<QString> source = settings.text(kKioskPhotoSource))
        start.kioskPhotoSource = kioskPhotoSourceFromName(*source).value_or(KioskPhotoSource::allEvents);
    start.kioskSelectedEventcode = settings.text(kKioskSelectedEventcode);
    start.kioskIdleVideoPath = settings.text(kKioskIdleVideoPath);
    // A timeout of 0 would send every wake straight back to idle, and one longer than a
    // timer holds in milliseconds would wrap around to a negative interval.
    start.kioskSlideshowInterval = settings.integer(kKioskSlideshowInterval, 5, 1, kMaxKioskSeconds);
    start.kioskInactivityTimeout = settings.integer(kKioskInactivityTimeout, 30, 1, kMaxKioskSeconds);
    start.kioskSlideshowEnabled = settings.boolean(kKioskSlideshowEnabled, true);

    // The start printer, among the connected printers in listing order.
    bool fuzzy = false;
    const std::vector<Printer> connected = connectedOf(start.listing);
    if (savedName) {
        start.printer = findByName(connected, *savedName, false);
        if (!start.printer)
            start.printer = findByName(start.listing, *savedName, false);
        if (!start.printer) {
            for (const Printer &printer : connected) {
                if (isSamePrinter(printer.name, *savedName)) {
                    start.printer = printer;
                    fuzzy = true;
                    break;
                }
            }
        }
    } else if (connected.size() == 1) {
        start.printer = connected.front();
    }

    const bool keepSavedName = savedName && !start.printer;
    const std::optional<Printer> chosen = start.printer;
    std::unique_ptr<PrintController> controller(new PrintController(db, access, std::move(start), timing));
    controller->_createEffects(keepSavedName);

    if (fuzzy && chosen) {
        const QString oldName = *savedName;
        const QString newName = chosen->name;
        try {
            auto migration = controller->_migrateSettings(oldName, newName);
            co_await std::move(migration);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[AutoSelect] Settings migration failed: ") + errorMessage(e));
        }
        devLog(QStringLiteral("[AutoSelect] Startup fuzzy match: %1 -> %2").arg(oldName, newName));
    }
    co_return controller;
}

PrintController::PrintController(Database &db, PrintersWindows &printersAccess, Start start,
                                 PrintControllerTiming timing)
    : autoprint(start.autoprint),
      debugMode(start.debugMode),
      defaultMargins(start.defaultMargins),
      quickStartSeen(start.quickStartSeen),
      confirmationPrintMode(start.confirmationPrintMode),
      photoPassConfig(std::move(start.photoPassConfig)),
      qrConfig(std::move(start.qrConfig)),
      kioskPin(start.kioskPin),
      kioskPhotoSource(start.kioskPhotoSource),
      kioskSelectedEventcode(start.kioskSelectedEventcode),
      kioskIdleVideoPath(start.kioskIdleVideoPath),
      kioskSlideshowInterval(start.kioskSlideshowInterval),
      kioskInactivityTimeout(start.kioskInactivityTimeout),
      kioskSlideshowEnabled(start.kioskSlideshowEnabled),
      printers(std::move(start.listing)),
      selectedPrinter(std::move(start.printer)),
      appVersion(start.appVersion),
      autoSpoofSizes(std::move(start.autoSpoofSizes)),
      _db(db),
      _analytics(start.analytics),
      _printers(&printersAccess),
      _timing(timing) {}

PrintController::~PrintController() { dispose(); }

void PrintController::_writeSetting(const QString &key, const ordered_json &value) {
    try {
        _db.store(settingsStoreName).put(key, value);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("print_controller@_writeSetting"), QStringLiteral("Failed to store ") + key, e);
    }
}

std::optional<QString> PrintController::storedQrConfigProblem() const {
    try {
        const std::optional<ordered_json> stored = _db.store(settingsStoreName).get(kQrConfig);
        if (stored && !stored->is_null())
            QrConfig::fromMap(*stored);
        return std::nullopt;
    } catch (const std::exception &e) {
        return errorMessage(e);
    }
}

void PrintController::savePhotoPassConfig(const PhotoPassConfig &design) {
    _db.store(settingsStoreName).put(kPhotoPassConfig, design.toMap());
    const QScopedValueRollback stored(_photoPassStored, true);
    photoPassConfig.set(design);
}

void PrintController::_deleteSetting(const QString &key) {
    try {
        _db.store(settingsStoreName).remove(key);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("print_controller@_deleteSetting"), QStringLiteral("Failed to delete ") + key, e);
    }
}

void PrintController::_createEffects(bool keepSavedPrinter) {
    auto text = [](const QString &value) { return ordered_json(value.toStdString()); };
    _effects.push_back(effect(autoprint, this, [this] { _writeSetting(kAutoprint, autoprint.value()); }));
    // A saved printer that is not listed at start stays saved, so the poll can find it
    // again when it comes back; choosing "no printer" later deletes it.
    _effects.push_back(effect(selectedPrinter, this, [this, text, keep = keepSavedPrinter]() mutable {
        if (selectedPrinter.value())
            _writeSetting(kSelectedPrinter, text(selectedPrinter.value()->name));
        else if (!keep)
            _deleteSetting(kSelectedPrinter);
        keep = false;
    }));
    _effects.push_back(effect(debugMode, this, [this] { _writeSetting(kDebugMode, debugMode.value()); }));
    _effects.push_back(
        effect(defaultMargins, this, [this] { _writeSetting(kDefaultMargins, defaultMargins.value().toJson()); }));
    _effects.push_back(effect(quickStartSeen, this, [this] { _writeSetting(kQuickStartSeen, quickStartSeen.value()); }));
    _effects.push_back(effect(confirmationPrintMode, this, [this, text] {
        _writeSetting(kConfirmationPrintMode, text(confirmationPrintModeName(confirmationPrintMode.value())));
    }));
    _effects.push_back(effect(kioskPin, this, [this, text] {
        try {
            _writeSetting(kKioskPin, text(_secretBox.seal(kioskPin.value())));
        } catch (const std::exception &e) {
            // Never stored in the clear.
            devLogError(QStringLiteral("print_controller@kioskPin"), QStringLiteral("Failed to seal the kiosk PIN"), e);
        }
    }));
    _effects.push_back(effect(kioskPhotoSource, this, [this, text] {
        _writeSetting(kKioskPhotoSource, text(kioskPhotoSourceName(kioskPhotoSource.value())));
    }));
    _effects.push_back(effect(kioskSelectedEventcode, this, [this, text] {
        if (kioskSelectedEventcode.value())
            _writeSetting(kKioskSelectedEventcode, text(*kioskSelectedEventcode.value()));
        else
            _deleteSetting(kKioskSelectedEventcode);
    }));
    _effects.push_back(effect(kioskIdleVideoPath, this, [this, text] {
        if (kioskIdleVideoPath.value())
            _writeSetting(kKioskIdleVideoPath, text(*kioskIdleVideoPath.value()));
        else
            _deleteSetting(kKioskIdleVideoPath);
    }));
    _effects.push_back(effect(kioskSlideshowInterval, this,
                              [this] { _writeSetting(kKioskSlideshowInterval, kioskSlideshowInterval.value()); }));
    _effects.push_back(effect(kioskInactivityTimeout, this,
                              [this] { _writeSetting(kKioskInactivityTimeout, kioskInactivityTimeout.value()); }));
    _effects.push_back(effect(kioskSlideshowEnabled, this,
                              [this] { _writeSetting(kKioskSlideshowEnabled, kioskSlideshowEnabled.value()); }));
    _effects.push_back(effect(photoPassConfig, this, [this] {
        if (!_photoPassStored)
            _writeSetting(kPhotoPassConfig, photoPassConfig.value().toMap());
    }));
    _effects.push_back(effect(qrConfig, this, [this] { _writeSetting(kQrConfig, qrConfig.value().toMap()); }));

    // The size lists load now and again whenever the selection changes.
    _effects.push_back(effect(selectedPrinter, this, [this] { _reloadPrintSizes(); }));

    _pollTimer.setInterval(_timing.pollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { _refreshFromTimer(); });
    _pollTimer.start();
}

void PrintController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    for (const QMetaObject::Connection &connection : _effects)
        QObject::disconnect(connection);
    _effects.clear();
    _pollTimer.stop();
    // A page still on its way to the host goes too: once the station shuts down, the reply
    // that ends its print may never come.
    for (const QString &file : std::as_const(_confirmationFiles))
        QFile::remove(file);
    _confirmationFiles.clear();
}

bool PrintController::isPoolModeActive() const {
    return printPoolController && printPoolController->poolModeEnabled.value();
}

bool PrintController::isKioskPin(const QString &entered) const {
    return secretsEqual(entered, kioskPin.value());
}

void PrintController::_notice(const QString &message) { emit onMessage(message, false); }

// ---- Size lists ----

void PrintController::_reloadPrintSizes() {
    std::function<QCoro::Task<PrintSizesByMode>()> loader = [this] { return _getPrintSizes(); };
    printSizes.load(std::move(loader));
}

std::optional<PrintSizesByMode> PrintController::currentPrintSizes() const {
    if (!printSizes.isReady())
        return std::nullopt;
    return printSizes.value();
}

QCoro::Task<void> PrintController::refreshPrintSizes() {
    std::function<QCoro::Task<PrintSizesByMode>()> loader = [this] { return _getPrintSizes(); };
    auto load = printSizes.load(std::move(loader));
    co_await std::move(load);
}

std::optional<QString> PrintController::printerOptionsProblem(const ordered_json &options) {
    if (!options.is_object())
        return QStringLiteral("options must be an object");
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (!it.value().is_null() && !it.value().is_object())
            return QStringLiteral("options values must be objects or null");
        if (it.value().is_object())
            if (const std::optional<QString> problem = margin_limits::optionRecordProblem(it.value()))
                return QStringLiteral("Option \"%1\": %2").arg(QString::fromStdString(it.key()), *problem);
    }
    return std::nullopt;
}

QCoro::Task<void> PrintController::changePrinterConfig(const QString &printerArg, const PrinterConfigChange &changeArg) {
    const QString printer = printerArg;
    const PrinterConfigChange change = changeArg;
    if (change.options)
        if (const std::optional<QString> problem = printerOptionsProblem(*change.options))
            throw AppError(*problem);
    _printers->saveSettings(printer, change);
    co_await refreshPrintSizes();
}

QCoro::Task<PrintSizesByMode> PrintController::_getPrintSizes() {
    PrintSizesByMode result;
    const std::optional<Printer> selected = selectedPrinter.value();
    if (!selected)
        co_return result;
    QPointer<PrintController> alive(this);
    PrintersWindows *access = _printers;
    const QString name = selected->name;
    auto query = access->supportedSizes(name);
    const std::vector<PrintSize> sizes = co_await std::move(query);
    if (!alive)
        throw AppError(QStringLiteral("print controller disposed"));

    debugOut(QStringLiteral("=== Printer Sizes from Driver ==="));
    for (const PrintSize &size : sizes)
        debugOut(QStringLiteral("%1: %2 x %3 mm (ratio %4)")
                     .arg(size.name())
                     .arg(size.widthMm())
                     .arg(size.heightMm())
                     .arg(size.heightMm() != 0 ? size.widthMm() / size.heightMm() : 0.0, 0, 'f', 4));

    QStringList disabled;
    if (const std::optional<ordered_json> stored = _db.store(printerDisabledSizesStore).get(name)) {
        if (stored->is_array()) {
            for (const ordered_json &entry : *stored)
                if (entry.is_string())
                    disabled << model_json::fromJsonText(entry);
        } else {
            devLog(QStringLiteral("[PrintController] Disabled sizes of %1 are not a list, rebuilding them").arg(name));
        }
    }
    if (disabled.isEmpty() && !sizes.empty()) {
        for (const PrintSize &size : sizes) {
            const bool strip = size.name().contains(u'*') || size.name().contains(u'+') || size.name() == QLatin1String("2x6");
            disabled << size.code() + (strip ? QStringLiteral("/normal") : QStringLiteral("/strip"));
        }
        PrinterConfigChange defaults;
        defaults.disabledSizes = disabled;
        access->saveSettings(name, defaults);
        debugOut(QStringLiteral("=== Auto-configured disabled sizes for %1 ===").arg(name));
    }
    debugOut(QStringLiteral("=== Disabled Sizes ==="));
    for (const QString &entry : disabled)
        debugOut(entry);

    for (PrintMode mode : kPrintModes) {
        std::vector<PrintSize> enabled;
        for (const PrintSize &size : sizes)
            if (!disabled.contains(size.code() + u'/' + printModeName(mode)))
                enabled.push_back(size);
        if (!enabled.empty())
            result.emplace(mode, std::move(enabled));
    }
    debugOut(QStringLiteral("=== Enabled Sizes for Normal Mode ==="));
    if (const auto it = result.find(PrintMode::normal); it != result.end())
        for (const PrintSize &size : it->second)
            debugOut(QStringLiteral("%1: %2 x %3 mm").arg(size.name()).arg(size.widthMm()).arg(size.heightMm()));
    co_return result;
}

// ---- Printer poll ----

QCoro::Task<void> PrintController::_refreshFromTimer() {
    try {
        auto run = refresh();
        co_await std::move(run);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("print_controller@refresh"), QStringLiteral("Printer refresh failed"), e);
    }
}

QCoro::Task<void> PrintController::refresh() {
    if (_isRefreshing)
        co_return;
    _isRefreshing = true;
    QPointer<PrintController> alive(this);
    try {
        auto listing = _printers->list();
        const std::vector<Printer> newList = co_await std::move(listing);
        if (!alive)
            co_return;
        const std::vector<Printer> oldList = printers.value();
        for (const Printer &printer : newList) {
            for (const Printer &old : oldList) {
                if (old.name == printer.name && old.status != printer.status)
                    debugOut(QStringLiteral("[PrinterStatus] %1: %2 -> %3")
                                 .arg(printer.name, printerStatusName(old.status), printerStatusName(printer.status)));
            }
        }
        const std::vector<PrinterChange> changes = _diffPrinters(oldList, newList);
        for (const PrinterChange &change : changes)
            debugOut(QStringLiteral("[PrinterChange] %1: %2%3")
                         .arg(printerChangeTypeName(change.type), change.printer.name,
                              change.oldName ? QStringLiteral(" (was: %1)").arg(*change.oldName) : QString()));
        printers.set(newList);
        if (!changes.empty()) {
            auto handling = _handlePrinterChanges(changes, newList);
            co_await std::move(handling);
        }
    } catch (...) {
        if (alive)
            _isRefreshing = false;
        throw;
    }
    if (alive)
        _isRefreshing = false;
}

std::vector<PrinterChange> PrintController::_diffPrinters(const std::vector<Printer> &oldList,
                                                          const std::vector<Printer> &newList) {
    const std::vector<Printer> oldConnected = connectedOf(oldList);
    const std::vector<Printer> newConnected = connectedOf(newList);
    QSet<QString> oldNames, newNames;
    for (const Printer &p : oldConnected)
        oldNames.insert(p.name);
    for (const Printer &p : newConnected)
        newNames.insert(p.name);

    std::vector<PrinterChange> changes;
    QSet<QString> renamedFrom;
    for (const Printer &printer : newConnected) {
        if (oldNames.contains(printer.name))
            continue;
        std::optional<QString> oldName;
        for (const Printer &old : oldConnected) {
            if (!newNames.contains(old.name) && isSamePrinter(old.name, printer.name)) {
                oldName = old.name;
                break;
            }
        }
        if (oldName) {
            changes.push_back({PrinterChangeType::renamed, printer, oldName});
            renamedFrom.insert(*oldName);
        } else {
            changes.push_back({PrinterChangeType::appeared, printer, std::nullopt});
        }
    }
    for (const Printer &old : oldConnected)
        if (!newNames.contains(old.name) && !renamedFrom.contains(old.name))
            changes.push_back({PrinterChangeType::disappeared, old, std::nullopt});
    return changes;
}

QCoro::Task<void> PrintController::_handlePrinterChanges(const std::vector<PrinterChange> &changesArg,
                                                         const std::vector<Printer> &newListArg) {
    const std::vector<PrinterChange> changes = changesArg;
    const std::vector<Printer> newList = newListArg;
    QPointer<PrintController> alive(this);

    for (const PrinterChange &change : changes) {
        if (change.type != PrinterChangeType::renamed || !change.oldName)
            continue;
        const QString oldName = *change.oldName;
        const QString newName = change.printer.name;
        try {
            auto migration = _migrateSettings(oldName, newName);
            co_await std::move(migration);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[AutoSelect] Settings migration failed: ") + errorMessage(e));
        }
        if (!alive)
            co_return;
        if (selectedPrinter.value() && selectedPrinter.value()->name == oldName) {
            selectedPrinter.set(change.printer);
            devLog(QStringLiteral("[AutoSelect] Printer renamed: %1 -> %2").arg(oldName, newName));
            _notice(QStringLiteral("Printer reconnected as ") + quoted(newName));
            _startConfirmationPrint(change.printer);
        }
    }

    const std::vector<Printer> connected = connectedOf(newList);
    QStringList connectedNames;
    for (const Printer &p : connected)
        connectedNames << p.name;
    const std::optional<Printer> selected = selectedPrinter.value();
    debugOut(QStringLiteral("[AutoSelect] printer.value=%1, connectedPrinters=[%2]")
                 .arg(selected ? selected->name : QStringLiteral("null"), connectedNames.join(QStringLiteral(", "))));

    if (selected && connectedNames.contains(selected->name)) {
        bool reappeared = false;
        for (const PrinterChange &change : changes)
            if (change.type == PrinterChangeType::appeared && change.printer.name == selected->name)
                reappeared = true;
        debugOut(QStringLiteral("[AutoSelect] Reappeared check: %1").arg(reappeared ? "true" : "false"));
        if (reappeared) {
            _notice(QStringLiteral("Printer ") + quoted(selected->name) + QStringLiteral(" reconnected"));
            _startConfirmationPrint(*findByName(connected, selected->name, false));
        }
        co_return;
    }
    if (selected)
        co_return; // selected but not connected: it stays selected

    // Nothing selected: first the saved printer, if it (or a renamed copy) is back.
    const std::optional<QString> savedName =
        SettingsReader(_db.store(settingsStoreName), QStringLiteral("[PrintController]")).text(kSelectedPrinter);
    if (savedName) {
        for (const Printer &printer : connected) {
            if (!isSamePrinter(printer.name, *savedName))
                continue;
            const QString saved = *savedName;
            if (printer.name != saved) {
                try {
                    const QString newName = printer.name;
                    auto migration = _migrateSettings(saved, newName);
                    co_await std::move(migration);
                } catch (const std::exception &e) {
                    devLog(QStringLiteral("[AutoSelect] Settings migration failed: ") + errorMessage(e));
                }
                if (!alive)
                    co_return;
            }
            selectedPrinter.set(printer);
            devLog(QStringLiteral("[AutoSelect] Fuzzy-matched saved printer: %1 -> %2").arg(saved, printer.name));
            _notice(QStringLiteral("Printer ") + quoted(printer.name) + QStringLiteral(" auto-selected"));
            _startConfirmationPrint(printer);
            co_return;
        }
    }
    if (connected.size() == 1) {
        const Printer printer = connected.front();
        selectedPrinter.set(printer);
        devLog(QStringLiteral("[AutoSelect] Single connected printer auto-selected: ") + printer.name);
        _notice(QStringLiteral("Printer ") + quoted(printer.name) + QStringLiteral(" auto-selected"));
        _startConfirmationPrint(printer);
    } else if (connected.size() > 1) {
        devLog(QStringLiteral("[AutoSelect] %1 printers connected, none match saved. User must select.")
                   .arg(connected.size()));
    }
}

QCoro::Task<void> PrintController::_migrateSettings(const QString &oldNameArg, const QString &newNameArg) {
    const QString oldName = oldNameArg;
    const QString newName = newNameArg;
    if (oldName == newName)
        co_return;
    devLog(QStringLiteral("[SettingsMigration] Migrating: %1 -> %2").arg(oldName, newName));
    _printers->copySettings(oldName, newName);
}

// ---- Confirmation print ----

void PrintController::_startConfirmationPrint(const Printer &printer) {
    // Runs on its own; failures are logged inside.
    _maybeConfirmationPrint(printer);
}

QCoro::Task<std::pair<int, int>> PrintController::resolveDpi(const Printer &printerArg) {
    const QString name = printerArg.name;
    if (const auto it = dpiCache.constFind(name); it != dpiCache.constEnd())
        co_return *it;
    QPointer<PrintController> alive(this);
    auto query = _printers->getDpi(name);
    const std::pair<int, int> dpi = co_await std::move(query);
    // An unreadable printer answers (0, 0): asked again next time, never cached.
    if (alive && dpi.first > 0 && dpi.second > 0)
        dpiCache.insert(name, dpi);
    co_return dpi;
}

QCoro::Task<void> PrintController::_maybeConfirmationPrint(const Printer &printerArg) {
    const Printer printer = printerArg;
    QPointer<PrintController> alive(this);
    const ConfirmationPrintMode mode = confirmationPrintMode.value();
    debugOut(QStringLiteral("[ConfirmPrint] Called for %1, mode=%2, status=%3")
                 .arg(printer.name, confirmationPrintModeName(mode), printerStatusName(printer.status)));
    if (mode == ConfirmationPrintMode::off || printer.status == PrinterStatus::error ||
        printer.status == PrinterStatus::disconnected)
        co_return;
    const QString key = normalizePrinterName(printer.name);
    if (mode == ConfirmationPrintMode::firstOnly && _confirmationPrintedThisSession.contains(key)) {
        devLog(QStringLiteral("[ConfirmPrint] Already printed this session for %1, skipping").arg(key));
        co_return;
    }
    const qint64 now = clock_now::nowMs();
    if (const auto it = _lastConfirmationPrint.constFind(key);
        it != _lastConfirmationPrint.constEnd() && now - *it < _timing.confirmationCooldownMs) {
        devLog(QStringLiteral("[ConfirmPrint] Cooldown active for %1, skipping").arg(key));
        co_return;
    }

    ++_confirmationsRunning;
    std::optional<QString> file;
    try {
        std::optional<PrintSizesByMode> sizes;
        bool failed = false;
        for (int reading = 0; reading < _timing.sizeReadings; ++reading) {
            if (printSizes.isFailed()) {
                failed = true;
                break;
            }
            if (std::optional<PrintSizesByMode> current = currentPrintSizes(); current && !current->empty()) {
                sizes = std::move(current);
                break;
            }
            const std::chrono::milliseconds wait = _timing.sizeWait;
            auto pause = QCoro::sleepFor(wait);
            co_await std::move(pause);
            if (!alive)
                break;
        }
        const std::vector<PrintSize> normalSizes =
            sizes && sizes->count(PrintMode::normal) ? sizes->at(PrintMode::normal) : std::vector<PrintSize>();
        if (failed || !sizes || sizes->empty()) {
            devLog(QStringLiteral("[ConfirmPrint] No print sizes available, skipping"));
        } else if (normalSizes.empty()) {
            devLog(QStringLiteral("[ConfirmPrint] No normal print sizes, skipping"));
        } else {
            std::optional<PrintSize> chosen;
            for (const PrintSize &size : normalSizes) {
                const QString &n = size.name();
                if (n == QLatin1String("4x6") || n == QLatin1String("6x4") || n == QLatin1String("4 x 6") ||
                    n == QLatin1String("6 x 4")) {
                    chosen = size;
                    break;
                }
            }
            if (!chosen) {
                for (const PrintSize &size : normalSizes)
                    if (!chosen || size.widthMm() * size.heightMm() <= chosen->widthMm() * chosen->heightMm())
                        chosen = size;
            }
            // Before printing, so a failed attempt also starts the cooldown.
            _lastConfirmationPrint.insert(key, clock_now::nowMs());
            try {
                auto dpiQuery = resolveDpi(printer);
                const std::pair<int, int> dpi = co_await std::move(dpiQuery);
                if (!alive)
                    throw AppError(QStringLiteral("print controller disposed"));
                if (dpi.first <= 0 || dpi.second <= 0)
                    throw AppError(QStringLiteral("printer reported no resolution"));
                const std::pair<double, double> resolution(dpi.first, dpi.second);
                const PrintSizesByMode allSizes = *sizes;
                const QString version = appVersion;
                const PrintSize size = *chosen;
                auto render = ConfirmationPrint::generate(allSizes, version, resolution, size, printer);
                file = co_await std::move(render);
                if (!alive)
                    throw AppError(QStringLiteral("print controller disposed"));
                if (!file) {
                    devLog(QStringLiteral("[ConfirmPrint] Image generation failed"));
                } else {
                    const QString path = *file;
                    _confirmationFiles.insert(path);
                    const std::optional<PrintOrientation> noOrientation;
                    PrintersWindows *access = _printers;
                    auto job = access->print(1, path, PrintMode::normal, noOrientation, size, printer);
                    co_await std::move(job);
                    if (alive)
                        _confirmationPrintedThisSession.insert(key);
                    devLog(QStringLiteral("[ConfirmPrint] Sent confirmation print to ") + printer.name);
                }
            } catch (const std::exception &e) {
                devLog(QStringLiteral("[ConfirmPrint] Failed: ") + errorMessage(e));
            }
        }
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[ConfirmPrint] Failed: ") + errorMessage(e));
    }
    // Deleted whatever happened, also when the controller went away meanwhile.
    if (file) {
        QFile::remove(*file);
        if (alive)
            _confirmationFiles.remove(*file);
    }
    if (alive)
        --_confirmationsRunning;
}
