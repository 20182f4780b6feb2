#include "ui/printers/printer_config_backend.h"

#include "controllers/print_controller.h"
#include "platform/app_error.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "services/remote_config.h"
#include "ui/file_choosers.h"
#include "ui/printers/printer_dialogs.h"
#include "utils.h"

#include <QSaveFile>
#include <QStringDecoder>

using nlohmann::ordered_json;
using printer_config::OptionMap;

namespace {

constexpr int kSavedSnackMs = 2000;
constexpr int kResetSnackMs = 3000;
const char kConfiguration[] = "configuration";

bool sameEntries(const QStringList &a, const QStringList &b) {
    if (a.size() != b.size())
        return false;
    for (const QString &entry : a)
        if (!b.contains(entry))
            return false;
    return true;
}

// The ".pcfg" file's bytes, within the size a configuration may have; a file that is not
// UTF-8 is refused rather than read garbled.
QByteArray readUtf8File(const QString &path) {
    const QByteArray bytes = readRegularFile(path, kMaxPrinterConfigBytes);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError())
        throw std::runtime_error(QStringLiteral("%1 is not UTF-8 text").arg(path).toStdString());
    return bytes;
}

// Writes the whole file or nothing: a failed write leaves no partial file behind and an
// existing file as it was.
void writeWholeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
}

// A stored list of texts, or an error naming the store.
QStringList textList(const ordered_json &value, const QString &what) {
    if (!value.is_array())
        throw AppError(QStringLiteral("%1 is not a list").arg(what));
    QStringList list;
    for (const ordered_json &item : value) {
        if (!item.is_string())
            throw AppError(QStringLiteral("%1 holds a value that is not a text").arg(what));
        const QString text = QString::fromStdString(item.get<std::string>());
        if (!list.contains(text))
            list << text;
    }
    return list;
}

bool storedFlag(const Store &store, const QString &printer) {
    const std::optional<ordered_json> value = store.get(printer);
    if (!value || value->is_null())
        return false;
    if (!value->is_boolean())
        throw AppError(QStringLiteral("\"%1\" of %2 is not a bool").arg(store.name(), printer));
    return value->get<bool>();
}

// What the import and export choosers show and limit to.
const QStringList kPcfgFilters{QStringLiteral("Printer configuration (*.pcfg)")};

} // namespace

// ---- SizeListModel ----

QHash<int, QByteArray> SizeListModel::roleNames() const {
    return {{NameRole, "name"},         {CodeRole, "code"},           {ModeRole, "mode"},
            {ModeLabelRole, "modeLabel"}, {SelectedRole, "selected"}, {DisabledRole, "isDisabled"},
            {ModifiedRole, "isModified"}};
}

QVariant SizeListModel::value(const SizeListEntry &entry, int role) const {
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return entry.name;
    case CodeRole:
        return entry.code;
    case ModeRole:
        return printModeName(entry.mode);
    case ModeLabelRole:
        return printer_config::modeLabel(entry.mode);
    case SelectedRole:
        return entry.selected;
    case DisabledRole:
        return entry.isDisabled;
    case ModifiedRole:
        return entry.isModified;
    default:
        return {};
    }
}

void SizeListModel::setRows(std::vector<SizeListEntry> rows) {
    const bool countChanges = replaceRows(
        std::move(rows),
        [](const SizeListEntry &a, const SizeListEntry &b) {
            return a.code == b.code && a.mode == b.mode && a.name == b.name;
        },
        [](const SizeListEntry &a, const SizeListEntry &b) {
            return a.selected == b.selected && a.isDisabled == b.isDisabled && a.isModified == b.isModified;
        });
    if (countChanges)
        emit countChanged();
}

const SizeListEntry *SizeListModel::entry(int row) const {
    return row >= 0 && row < int(_rows.size()) ? &_rows[size_t(row)] : nullptr;
}

// ---- PrinterConfigBackend ----

PrinterConfigBackend::PrinterConfigBackend(QObject *parent) : ScopeBackend(parent) {}

PrinterConfigBackend::~PrinterConfigBackend() = default;

void PrinterConfigBackend::setPrinter(const QVariantMap &printer) {
    _printer = printer_config::printerFromVariant(printer);
    emit printerChanged();
}

void PrinterConfigBackend::attach() {
    if (PrintController *print = scope()->printController())
        connect(&print->debugMode, &ReactiveBase::changed, this, &PrinterConfigBackend::debugModeChanged);
    emit debugModeChanged();
    _loadData();
}

bool PrinterConfigBackend::debugMode() const {
    const PrintController *print = scope() ? scope()->printController() : nullptr;
    return print && print->debugMode.value();
}

QString PrinterConfigBackend::_recordKey(const PrintSize &size, PrintMode mode) const {
    return recordKey(_printer.name, size.code(), mode);
}

int PrinterConfigBackend::enabledCount() const {
    int count = 0;
    for (const PrintSize &size : _sizes)
        for (PrintMode mode : kPrintModes)
            if (!_disabledSizes.contains(printer_config::enableEntry(size, mode)))
                ++count;
    return count;
}

bool PrinterConfigBackend::selectedIsDisabled() const {
    return _selectedSize && _disabledSizes.contains(printer_config::enableEntry(*_selectedSize, _selectedMode));
}

void PrinterConfigBackend::setRotateLandscape(bool on) {
    _rotateLandscape = on;
    _changed();
}

void PrinterConfigBackend::setRotatePortrait(bool on) {
    _rotatePortrait = on;
    _changed();
}

bool PrinterConfigBackend::hasUnsavedChanges() const {
    if (_rotateLandscape != _savedRotateLandscape || _rotatePortrait != _savedRotatePortrait)
        return true;
    if (!sameEntries(_disabledSizes, _savedDisabledSizes))
        return true;
    for (const auto &[key, map] : _options) {
        const auto saved = _savedOptions.find(key);
        if (!printer_config::mapEquals(map, saved == _savedOptions.end() ? std::nullopt : std::optional(saved->second)))
            return true;
    }
    return false;
}

QStringList PrinterConfigBackend::modifiedSizeKeys() const {
    QStringList keys;
    for (const auto &[key, map] : _options) {
        const auto saved = _savedOptions.find(key);
        if (!printer_config::mapEquals(map, saved == _savedOptions.end() ? std::nullopt : std::optional(saved->second)))
            keys << key;
    }
    for (const QString &entry : _disabledSizes)
        if (!_savedDisabledSizes.contains(entry) && !keys.contains(entry))
            keys << entry;
    for (const QString &entry : _savedDisabledSizes)
        if (!_disabledSizes.contains(entry) && !keys.contains(entry))
            keys << entry;
    return keys;
}

OptionMap PrinterConfigBackend::optionsFor(const PrintSize &size, PrintMode mode) const {
    const auto it = _options.find(_recordKey(size, mode));
    return it == _options.end() ? OptionMap{} : it->second;
}

void PrinterConfigBackend::_changed() {
    std::vector<SizeListEntry> rows;
    const QStringList modified = modifiedSizeKeys();
    for (size_t i = 0; i < _sizes.size(); ++i) {
        for (PrintMode mode : kPrintModes) {
            const PrintSize &size = _sizes[i];
            const QString entry = printer_config::enableEntry(size, mode);
            rows.push_back({int(i), mode, size.name(), size.code(),
                            _selectedSize && _selectedSize->code() == size.code() && _selectedMode == mode,
                            _disabledSizes.contains(entry),
                            modified.contains(entry) || modified.contains(_recordKey(size, mode))});
        }
    }
    _sizeList.setRows(std::move(rows));
    emit stateChanged();
}

void PrinterConfigBackend::selectEntry(int row) {
    if (const SizeListEntry *entry = _sizeList.entry(row))
        _onSizeSelected(_sizes[size_t(entry->sizeIndex)], entry->mode);
}

void PrinterConfigBackend::toggleEntry(int row) {
    if (const SizeListEntry *entry = _sizeList.entry(row))
        _onSizeToggled(_sizes[size_t(entry->sizeIndex)], entry->mode, entry->isDisabled);
}

void PrinterConfigBackend::configurePrinter() {
    if (_selectedSize)
        _openWindowsConfigureDialog(*_selectedSize, _selectedMode);
}

void PrinterConfigBackend::openVisualEditor() {
    if (_selectedSize)
        _openVisualMarginDialog(*_selectedSize, _selectedMode);
}

void PrinterConfigBackend::_onSizeSelected(const PrintSize &size, PrintMode mode) {
    _selectedSize = size;
    _selectedMode = mode;
    _changed();
}

void PrinterConfigBackend::_onSizeToggled(const PrintSize &size, PrintMode mode, bool currentlyDisabled) {
    const QString entry = printer_config::enableEntry(size, mode);
    if (currentlyDisabled)
        _disabledSizes.removeAll(entry);
    else if (!_disabledSizes.contains(entry))
        _disabledSizes << entry;
    _changed();
}

void PrinterConfigBackend::_onOptionsChanged(const PrintSize &size, PrintMode mode, const OptionMap &options) {
    _options[_recordKey(size, mode)] = options;
    _changed();
}

// ---- load ----

void PrinterConfigBackend::_readStored() {
    Database *db = scope() ? scope()->database() : nullptr;
    if (!db)
        throw AppError(QStringLiteral("The database is not open"));
    const QString name = _printer.name;
    const std::optional<ordered_json> disabled = db->store(printerDisabledSizesStore).get(name);
    const QStringList disabledSizes = disabled && !disabled->is_null()
                                          ? textList(*disabled, QStringLiteral("\"%1\" of %2").arg(printerDisabledSizesStore, name))
                                          : QStringList();
    std::map<QString, OptionMap> options;
    const Store optionStore = db->store(printerOptionsStore);
    for (const PrintSize &size : _sizes) {
        for (PrintMode mode : kPrintModes) {
            const QString key = _recordKey(size, mode);
            OptionMap map;
            if (const std::optional<ordered_json> record = optionStore.get(key); record && !record->is_null()) {
                if (!record->is_object())
                    throw AppError(QStringLiteral("Printer options %1 are not a map").arg(key));
                map.values = *record;
            }
            // Edited and saved maps share where their settings came from until either
            // changes.
            if (map.values.contains(kConfiguration))
                map.configurationMark = _nextMark();
            options[key] = map;
        }
    }
    const bool landscape = storedFlag(db->store(printerRotateLandscapeStore), name);
    const bool portrait = storedFlag(db->store(printerRotatePortraitStore), name);

    _disabledSizes = disabledSizes;
    _savedDisabledSizes = disabledSizes;
    _options = options;
    _savedOptions = options;
    _selectedSize = _sizes.front();
    _selectedMode = PrintMode::normal;
    _rotateLandscape = _savedRotateLandscape = landscape;
    _rotatePortrait = _savedRotatePortrait = portrait;
}

QCoro::Task<void> PrinterConfigBackend::_loadData() {
    QPointer<PrinterConfigBackend> self(this);
    _isLoading = true;
    _loadError.reset();
    _changed();
    std::optional<QString> failure;
    try {
        PrintersWindows &printers = Printers::instance();
        const QString name = _printer.name;
        std::vector<PrintSize> sizes = co_await printers.supportedSizes(name);
        if (!self)
            co_return;
        _sizes = std::move(sizes);
        if (_sizes.empty())
            _loadError = kNoSizesMessage;
        else
            _readStored();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        failure = QStringLiteral("Failed to load printer configuration: ") + failureText(error);
    }
    if (failure)
        _loadError = failure;
    _isLoading = false;
    _changed();
}

// ---- save, discard, leave ----

bool PrinterConfigBackend::_saveChanges() {
    QPointer<AppScope> scope = this->scope();
    try {
        Database *db = scope ? scope->database() : nullptr;
        if (!db)
            throw AppError(QStringLiteral("The database is not open"));
        PrinterConfigChange change;
        change.options = ordered_json::object();
        for (const auto &[key, map] : _options) {
            const auto saved = _savedOptions.find(key);
            if (!printer_config::mapEquals(map, saved == _savedOptions.end() ? std::nullopt
                                                                             : std::optional(saved->second)))
                (*change.options)[key.mid(_printer.name.size() + 1).toStdString()] = map.values;
        }
        if (!sameEntries(_disabledSizes, _savedDisabledSizes))
            change.disabledSizes = _disabledSizes;
        if (_rotateLandscape != _savedRotateLandscape)
            change.rotateLandscape = _rotateLandscape;
        if (_rotatePortrait != _savedRotatePortrait)
            change.rotatePortrait = _rotatePortrait;
        // The operator has set this printer up: the start-up import leaves it alone.
        change.markModified = true;
        Printers::instance().saveSettings(_printer.name, change);
    } catch (const std::exception &error) {
        // Nothing was written; the edits stay unsaved and can be saved again.
        devLogError(QStringLiteral("printer_config_screen@_saveChanges"),
                    QStringLiteral("Failed to save the configuration of %1").arg(_printer.name), error);
        return false;
    }
    _savedOptions = _options;
    _savedDisabledSizes = _disabledSizes;
    _savedRotateLandscape = _rotateLandscape;
    _savedRotatePortrait = _rotatePortrait;
    _changed();
    if (PrintController *print = scope->printController())
        print->refreshPrintSizes();
    scope->notices()->showSnackBar(QStringLiteral("Settings saved"), false, kSavedSnackMs);
    return true;
}

void PrinterConfigBackend::_discardChanges() {
    _options = _savedOptions;
    _disabledSizes = _savedDisabledSizes;
    _rotateLandscape = _savedRotateLandscape;
    _rotatePortrait = _savedRotatePortrait;
    _changed();
}

QCoro::Task<bool> PrinterConfigBackend::_onWillPop() {
    if (!hasUnsavedChanges())
        co_return true;
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return true;
    const bool discard = co_await printer_dialogs::confirmDiscardChanges(*scope->dialogs());
    co_return discard;
}

QCoro::Task<void> PrinterConfigBackend::_requestClose() {
    QPointer<PrinterConfigBackend> self(this);
    const bool leave = co_await _onWillPop();
    if (self && leave)
        emit closeRequested();
}

// ---- export, import, reset ----

QCoro::Task<void> PrinterConfigBackend::_exportConfig() {
    QPointer<PrinterConfigBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    std::optional<QString> failure;
    try {
        PrintersWindows &printers = Printers::instance();
        const Printer printer = _printer;
        // Built from the stores: edits not saved yet are not in it.
        const ordered_json map = co_await printers.exportConfig(printer);
        if (!self || !scope)
            co_return;
        const QByteArray text = QByteArray::fromStdString(map.dump());
        const QString suggested = printer.name + QStringLiteral("-") + QLatin1String(kPrinterConfigPlatform) +
                                  QStringLiteral(".pcfg");
        const QString title = QStringLiteral("Export Printer Configuration");
        const std::optional<QString> path =
            co_await file_choosers::chooseSaveFile(*scope->dialogs(), title, suggested, kPcfgFilters);
        if (!self || !scope || !path)
            co_return;
        writeWholeFile(*path, text);
        scope->notices()->showSnackBar(QStringLiteral("Configuration exported"), false, kSavedSnackMs);
    } catch (const std::exception &error) {
        if (!self || !scope)
            co_return;
        failure = QStringLiteral("Failed to export configuration: ") + failureText(error);
    }
    if (failure) {
        const QString title = QStringLiteral("Export Failed");
        co_await printer_dialogs::showAlertDialog(*scope->dialogs(), title, *failure);
    }
}

QCoro::Task<void> PrinterConfigBackend::_importConfig() {
    QPointer<PrinterConfigBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString title = QStringLiteral("Import Printer Configuration");
    const std::optional<QString> path = co_await file_choosers::chooseOpenFile(*scope->dialogs(), title, kPcfgFilters);
    if (!self || !scope || !path)
        co_return;

    struct Message {
        QString title, text;
        bool reload = false;
    };
    std::optional<Message> message;
    try {
        const QByteArray bytes = readUtf8File(*path);
        if (QString::fromUtf8(bytes).trimmed().isEmpty()) {
            message = Message{QStringLiteral("Invalid File"), QStringLiteral("The file is empty.")};
        } else {
            ordered_json map;
            try {
                map = parsePrinterConfigFile(bytes);
            } catch (const ordered_json::parse_error &error) {
                message = Message{QStringLiteral("Invalid File"),
                                  QStringLiteral("The file is not valid JSON: ") + printer_config::jsonSyntaxMessage(error)};
            }
            if (!message) {
                if (!map.is_object())
                    throw std::runtime_error("The file does not hold a JSON object");
                PrintersWindows &printers = Printers::instance();
                // The file's own "printer" does not matter: it goes to this printer.
                const QString name = _printer.name;
                const std::optional<QString> refused = co_await printers.importConfig(name, map);
                if (!self || !scope)
                    co_return;
                message = refused ? Message{QStringLiteral("Error"), *refused}
                                  : Message{QStringLiteral("Success"),
                                            QStringLiteral("Printer configuration successfully imported!"), true};
            }
        }
    } catch (const std::exception &error) {
        if (!self || !scope)
            co_return;
        message = Message{QStringLiteral("Error"), QStringLiteral("Failed to read file: ") + failureText(error)};
    }
    co_await printer_dialogs::showAlertDialog(*scope->dialogs(), message->title, message->text);
    // The import wrote the stores: what they hold now replaces every unsaved edit.
    if (self && message->reload)
        co_await _loadData();
}

QCoro::Task<void> PrinterConfigBackend::_resetToCdnDefaults() {
    QPointer<PrinterConfigBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString name = _printer.name;
    const bool reset = co_await printer_dialogs::confirmResetToRemoteDefaults(*scope->dialogs(), name);
    if (!self || !scope || !reset)
        co_return;

    bool deleted = false;
    bool found = false;
    std::optional<QString> failure;
    try {
        Database *db = scope->database();
        if (!db)
            throw AppError(QStringLiteral("The database is not open"));
        Printers::instance().forgetSettings(name);
        deleted = true;

        const RemoteConfig *remote = scope->remoteConfig();
        ordered_json configs = remote ? remote->get(QStringLiteral("printerConfigs")) : ordered_json();
        if (configs.is_null())
            configs = ordered_json::object();
        if (!configs.is_object())
            throw AppError(QStringLiteral("\"printerConfigs\" is not a map"));
        ordered_json names = ordered_json::array();
        if (configs.contains(kRemotePlatformKey) && !configs.at(kRemotePlatformKey).is_null())
            names = configs.at(kRemotePlatformKey);
        if (!names.is_array())
            throw AppError(QStringLiteral("\"printerConfigs.%1\" is not a list").arg(QLatin1String(kRemotePlatformKey)));

        for (const ordered_json &entry : names) {
            if (!entry.is_string())
                throw AppError(QStringLiteral("A printer configuration name is not a text"));
            const QString fileName = QString::fromStdString(entry.get<std::string>());
            const std::optional<QString> text = co_await remote->fetchFileIfFound(fileName);
            if (!self || !scope)
                co_return;
            if (!text)
                continue; // not there: the next name
            ordered_json file;
            try {
                file = parsePrinterConfigFile(text->toUtf8());
            } catch (const ordered_json::parse_error &error) {
                throw AppError(QStringLiteral("%1 is not valid JSON: %2")
                                   .arg(fileName, printer_config::jsonSyntaxMessage(error)));
            } catch (const AppError &error) {
                throw AppError(QStringLiteral("%1: %2").arg(fileName, error.message()));
            }
            if (!file.is_object())
                throw AppError(QStringLiteral("%1 is not a JSON object").arg(fileName));
            if (!file.contains("printer") || file.at("printer") != name.toStdString())
                continue;
            PrintersWindows &printers = Printers::instance();
            const std::optional<QString> refused = co_await printers.importConfig(name, file);
            if (!self || !scope)
                co_return;
            // A configuration that was found but not loaded is no reset to it.
            if (refused)
                throw AppError(*refused);
            found = true;
            break;
        }
    } catch (const std::exception &error) {
        if (!self || !scope)
            co_return;
        failure = QStringLiteral("Failed to reset settings: ") + failureText(error);
    }
    if (failure) {
        // The local records may be gone: show what is stored now, behind the message.
        if (deleted)
            _loadData();
        const QString title = QStringLiteral("Reset Failed");
        co_await printer_dialogs::showAlertDialog(*scope->dialogs(), title, *failure);
        co_return;
    }
    co_await _loadData();
    if (!self || !scope)
        co_return;
    scope->notices()->showSnackBar(found ? QStringLiteral("Settings reset and loaded from CDN.")
                                         : QStringLiteral("Settings reset. No CDN config found for this printer."),
                                   false, kResetSnackMs);
}

// ---- the size panel's edits ----

QCoro::Task<void> PrinterConfigBackend::_openWindowsConfigureDialog(const PrintSize &sizeArg, PrintMode mode) {
    QPointer<PrinterConfigBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    const PrintSize size = sizeArg;
    if (!scope)
        co_return;
    const std::optional<QByteArray> start = printer_config::startingDeviceMode(optionsFor(size, mode).values);
    std::optional<QByteArray> reply;
    std::optional<QString> channelError;
    try {
        PrintersWindows &printers = Printers::instance();
        const QString name = _printer.name;
        reply = co_await printers.configure(name, start);
    } catch (const PrintingChannelError &error) {
        channelError = error.message();
    } catch (const std::exception &error) {
        // Not the channel's: nothing to show, nothing changes.
        devLogError(QStringLiteral("size_config_panel@_openWindowsConfigureDialog"),
                    QStringLiteral("The printer dialog failed"), error);
        co_return;
    }
    if (!self || !scope)
        co_return;
    if (channelError) {
        scope->notices()->showSnackBar(QStringLiteral("Failed to open printer dialog: ") + *channelError, true);
        co_return;
    }
    if (reply) {
        // Only the settings are replaced; the margins and any other keys stay.
        OptionMap next = optionsFor(size, mode);
        ordered_json bytes = ordered_json::array();
        for (char b : *reply)
            bytes.push_back(int(quint8(b)));
        next.values[kConfiguration] = std::move(bytes);
        next.configurationMark = _nextMark();
        _onOptionsChanged(size, mode, next);
    }
    QPointer<PrintController> print = scope->printController();
    if (print)
        co_await print->refreshPrintSizes();
}

QCoro::Task<void> PrinterConfigBackend::_openVisualMarginDialog(const PrintSize &sizeArg, PrintMode mode) {
    QPointer<PrinterConfigBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    const PrintSize size = sizeArg;
    if (!scope)
        co_return;
    printer_dialogs::MarginEditRequest request;
    try {
        request.config = MarginConfig::fromWindowsOptionsMap(optionsFor(size, mode).values);
    } catch (const std::exception &error) {
        // A stored millimetre value that does not read as a number: say so instead of
        // opening nothing.
        devLogError(QStringLiteral("size_config_panel@_openVisualMarginDialog"),
                    QStringLiteral("Unreadable margins of %1").arg(_recordKey(size, mode)), error);
        scope->notices()->showSnackBar(QStringLiteral("Failed to open visual editor: ") + failureText(error), true);
        co_return;
    }
    request.mode = mode;
    request.sizeName = size.name();
    request.sizeCode = size.code();
    request.widthMm = size.widthMm();
    request.heightMm = size.heightMm();
    request.printer = _printer;
    request.defaultsMode = false;
    const std::optional<MarginConfig> result =
        co_await printer_dialogs::showVisualMarginAdjustDialog(*scope->dialogs(), request, this);
    if (!self || !scope || !result)
        co_return;
    OptionMap next = optionsFor(size, mode);
    try {
        next.values = printer_config::mergeMarginResult(next.values, *result);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("size_config_panel@_openVisualMarginDialog"),
                    QStringLiteral("Unusable margins from the editor"), error);
        co_return;
    }
    _onOptionsChanged(size, mode, next);
}
