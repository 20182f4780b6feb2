#pragma once

// The app's print controller: print settings (each a reactive value written through to
// the "settings" store), the printer list with the selected printer, the per-mode size
// lists of the selected printer, the 5 s printer poll that follows printers appearing,
// disappearing and being renamed (carrying per-printer settings over), and the
// confirmation page printed when a printer (re)connects. The print road (print(), the
// duplicate guard, the resolution cache users) is added beside this.
//
// Everything runs on the app thread. Coroutines take references and copy what they keep
// before suspending (HACKING.md).

#include "imaging/confirmation_print.h"
#include "models/margin_config.h"
#include "models/photo_pass_config.h"
#include "models/print_size.h"
#include "models/photo.h"
#include "models/printer.h"
#include "models/qr_config.h"
#include "platform/reactive.h"
#include "platform/resource.h"
#include "platform/secret_box.h"
#include "printers/printers_windows.h"
#include "services/remote_config.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Analytics;
class Database;
class PrintersWindows;
class PrintPoolController;

// The named arguments of PrintController::print.
struct PrintRoadOptions {
    std::optional<PrintMode> forcedMode; // IPP jobs
    std::optional<PrintSize> forcedSize; // IPP jobs: a normal photo then skips matching
    std::optional<bool> includeQr;       // the manual prompt's answer; none: the QR settings decide
    bool manual = false;                 // no duplicate guard; results reported through onMessage
    // The event's size overrides: "WxH" -> "WxH", optionally followed by ":r".
    std::optional<QMap<QString, QString>> sizeOverrides;
};

// What became of the photos of one print call (the road reports; it never throws).
struct PrintRoadResult {
    int sent = 0;    // printed through the printing channel without error
    int failed = 0;  // failed, or never reached because the call ended on a failure
    int skipped = 0; // duplicates within the guard's window
};

// Which photos the guest kiosk shows; stored by name.
enum class KioskPhotoSource { selectedEvent, allEvents };
QString kioskPhotoSourceName(KioskPhotoSource source);
std::optional<KioskPhotoSource> kioskPhotoSourceFromName(const QString &name);

enum class PrinterChangeType { appeared, disappeared, renamed };
QString printerChangeTypeName(PrinterChangeType type);

struct PrinterChange {
    PrinterChangeType type;
    Printer printer;                // as listed now (as last listed for disappeared)
    std::optional<QString> oldName; // renamed only: the name it was connected under
};

using PrintSizesByMode = std::map<PrintMode, std::vector<PrintSize>>;

// The guest kiosk's exit PIN when none is stored (a setting of the build, "8062").
QString defaultKioskPin();

// Timings, shortened by tests.
struct PrintControllerTiming {
    std::chrono::milliseconds pollInterval{5000};
    // The confirmation print waits for the size lists: this long between readings.
    std::chrono::milliseconds sizeWait{500};
    int sizeReadings = 10;
    qint64 confirmationCooldownMs = 60'000;
};

class PrintController : public QObject {
    Q_OBJECT
public:
    static inline const QString settingsStoreName = QStringLiteral("settings");

    // Reads the settings, lists the printers (through Printers::instance()), picks the
    // start printer and starts the poll. Fails when the listing fails or the printers are
    // not initialized; a stored setting of the wrong type only falls back to its default.
    static QCoro::Task<std::unique_ptr<PrintController>> create(Analytics *analytics, const QString &appVersion,
                                                                const RemoteConfig &remoteConfig, Database &db) {
        const nlohmann::ordered_json spoof = remoteConfig.get(QStringLiteral("autoSpoofSizes"));
        return create(analytics, appVersion, spoof, db);
    }
    // autoSpoofSizes: the remote configuration's value of that key (anything else than an
    // object gives no substitutions).
    static QCoro::Task<std::unique_ptr<PrintController>> create(Analytics *analytics, const QString &appVersion,
                                                                const nlohmann::ordered_json &autoSpoofSizes,
                                                                Database &db, PrintControllerTiming timing = {});
    ~PrintController() override;

    Database &database() const { return _db; }
    Analytics *analytics() const { return _analytics; }
    PrintersWindows &printersAccess() const { return *_printers; }

    // Settings (written to "settings" by their effects on every set()).
    Reactive<bool> autoprint;
    Reactive<bool> debugMode;
    Reactive<MarginConfig> defaultMargins;
    Reactive<bool> quickStartSeen;
    Reactive<ConfirmationPrintMode> confirmationPrintMode;
    Reactive<PhotoPassConfig> photoPassConfig;
    // Stores the design first and makes it the current one only when the store took it;
    // a refused write throws (the store's error) and changes nothing. For a save that the
    // operator is told about.
    void savePhotoPassConfig(const PhotoPassConfig &design);
    Reactive<QrConfig> qrConfig;
    // Why the QR settings stored now cannot be read (the reader's error), or nothing when
    // they can or none are stored: `qrConfig` then holds the defaults, not what is stored.
    std::optional<QString> storedQrConfigProblem() const;
    Reactive<QString> kioskPin; // stored sealed, never logged
    // Whether an entered PIN is the kiosk PIN, compared in constant time.
    bool isKioskPin(const QString &entered) const;
    Reactive<KioskPhotoSource> kioskPhotoSource;
    Reactive<std::optional<QString>> kioskSelectedEventcode;
    Reactive<std::optional<QString>> kioskIdleVideoPath;
    Reactive<int> kioskSlideshowInterval;
    Reactive<int> kioskInactivityTimeout;
    Reactive<bool> kioskSlideshowEnabled;

    // The printer list of the last listing and the printer that prints when no pool routes.
    Reactive<std::vector<Printer>> printers;
    Reactive<std::optional<Printer>> selectedPrinter;
    // Enabled sizes of the selected printer per mode; reloads when the selection changes.
    Resource<PrintSizesByMode> printSizes;
    QCoro::Task<void> refreshPrintSizes();
    // Why a map of option records cannot be stored (not a map, a record that is not a map or
    // null, margin values out of range), or nothing when it can.
    static std::optional<QString> printerOptionsProblem(const nlohmann::ordered_json &options);
    // Writes the change in one transaction and reloads the size lists. Options with a problem
    // refuse the whole change (AppError with the problem), nothing written.
    QCoro::Task<void> changePrinterConfig(const QString &printer, const PrinterConfigChange &change);
    // The size lists of the printer selected now: none while they load or after a failed
    // load (the resource still holds the list of the printer selected before).
    std::optional<PrintSizesByMode> currentPrintSizes() const;

    // Share-site address for QR links (set by main, read by the print road).
    std::function<QString()> shareBaseUrl;
    QString appVersion;
    // The remote configuration's size substitutions, read once at creation.
    QMap<QString, QString> autoSpoofSizes;
    // Set by main; pool routing.
    PrintPoolController *printPoolController = nullptr;
    bool isPoolModeActive() const;

    // Print road state (used by print()): the duplicate guard and the resolution cache.
    QHash<QString, qint64> recentlyPrinted;
    QHash<QString, std::pair<int, int>> dpiCache;
    // The printer's resolution: cached, or asked of the host. Only a usable answer (both
    // values above 0) is cached.
    QCoro::Task<std::pair<int, int>> resolveDpi(const Printer &printer);

    // The print road (print_controller_road.cpp): every source's photos go to paper through here.
    QCoro::Task<PrintRoadResult> print(const std::vector<Photo> &photos, int copies,
                                       const PrintRoadOptions &options = PrintRoadOptions());
    // Calls of print() under way, whoever made them (a guest, the operator, a phone, a poller).
    int printsOnRoad() const { return int(_onRoad.size()); }
    // The station stops: waits until no print is on the road or the deadline passes, then
    // logs each photo still on it as not printed. From then on print() sends nothing: each
    // photo it is given is logged the same way and counts as failed.
    QCoro::Task<void> finishPrints(QDeadlineTimer deadline);
    std::optional<Printer> getEffectivePrinter(const Photo &photo);
    bool getRotateLandscape(const QString &printerName) const;
    bool getRotatePortrait(const QString &printerName) const;
    // Throws when a millimetre field of the stored record does not read as a number.
    MarginConfig getEffectiveMargins(const Printer &printer, const PrintSize &size, PrintMode mode) const;
    // How the road would match a photo to a size of the selected printer (print_controller_debug_info.cpp).
    QCoro::Task<nlohmann::ordered_json> getDebugPrintInfo(const Photo &photo,
                                                          const QMap<QString, QString> &sizeOverrides);
    // A capture-device photo's address, else its file id.
    static QString dedupKey(const Photo &photo);
    bool _isDuplicatePrint(const Photo &photo);
    void _cleanupRecentlyPrinted();
    QString _buildQrUrl(const QrConfig &config, const Photo &photo) const;
    static QCoro::Task<void> _writeBytesWithFlush(const QString &path, const QByteArray &bytes);

    // Lists the printers and handles changes; a refresh already running makes this return
    // at once. Failures reach the caller.
    QCoro::Task<void> refresh();
    bool isRefreshing() const { return _isRefreshing; }

    void dispose();

    // Confirmation prints started and not yet finished (tests wait for them).
    int confirmationPrintsRunning() const { return _confirmationsRunning; }

    static std::vector<PrinterChange> _diffPrinters(const std::vector<Printer> &oldList,
                                                    const std::vector<Printer> &newList);
    QCoro::Task<void> _handlePrinterChanges(const std::vector<PrinterChange> &changes,
                                            const std::vector<Printer> &newList);
    QCoro::Task<void> _migrateSettings(const QString &oldName, const QString &newName);
    QCoro::Task<void> _maybeConfirmationPrint(const Printer &printer);

signals:
    // Operator notices (shown by the shell as a floating snack bar).
    void onMessage(const QString &message, bool isError);

private:
    struct Start;
    PrintController(Database &db, PrintersWindows &printersAccess, Start start, PrintControllerTiming timing);
    void _createEffects(bool keepSavedPrinter);
    void _writeSetting(const QString &key, const nlohmann::ordered_json &value);
    void _deleteSetting(const QString &key);
    QCoro::Task<PrintSizesByMode> _getPrintSizes();
    void _reloadPrintSizes();
    QCoro::Task<void> _refreshFromTimer();
    void _startConfirmationPrint(const Printer &printer);
    void _notice(const QString &message);

    Database &_db;
    Analytics *_analytics = nullptr;
    PrintersWindows *_printers;
    PrintControllerTiming _timing;
    SecretBox _secretBox;
    std::vector<QMetaObject::Connection> _effects;
    QTimer _pollTimer;
    bool _isRefreshing = false;
    bool _disposed = false;
    bool _photoPassStored = false; // the design being set is stored already
    int _confirmationsRunning = 0;
    // The photos of each call of print() under way, by call, and how many of them have
    // ended (sent, failed or skipped); the rest have not reached the printer yet.
    struct OnRoad {
        std::vector<Photo> photos;
        size_t ended = 0;
    };
    std::map<quint64, OnRoad> _onRoad;
    quint64 _lastCall = 0;
    bool _stopped = false; // finishPrints has ended
    void _logNotPrinted(const Photo &photo) const;
    QHash<QString, qint64> _lastConfirmationPrint;
    QSet<QString> _confirmationPrintedThisSession;
    // Confirmation pages rendered and not yet deleted.
    QSet<QString> _confirmationFiles;
};
