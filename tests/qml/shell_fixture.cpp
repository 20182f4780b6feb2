// The station for the QML tests: a real app scope over a temporary HOME (real database,
// navigation, notices and dialogs), with a scripted printing channel in place of the host
// and the content server unreachable (the built-in configuration is used). Without a cloud
// the station has no network; startCloud() puts the fake cloud on loopback in reach. Tests
// reach it as `shellFixture`.
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "fake_cloud.h"
#include "printers/printers.h"
#include "ui/window_manager.h"
#include "platform/database.h"
#include "platform/disk_room.h"
#include "support/printing_channel_stub.h"
#include "ui/json_variant.h"
#include "platform/log.h"

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

using namespace testing_support;

namespace {

// Full screen as the kiosk asks for it, recorded instead of done (the offscreen window
// keeps its size). While `held`, a switch takes until it is let go, as a slow desktop's.
class RecordingWindowManager : public WindowManager {
public:
    QStringList *calls = nullptr;
    const bool *held = nullptr;
    QCoro::Task<void> showFullScreen(QWindow *) override {
        if (calls)
            *calls << QStringLiteral("fullScreen");
        co_await whileHeld();
    }
    QCoro::Task<void> showNormal(QWindow *) override {
        if (calls)
            *calls << QStringLiteral("normal");
        co_await whileHeld();
    }

private:
    QCoro::Task<void> whileHeld() {
        while (held && *held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
};

class ShellFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant lastAnswer READ lastAnswer NOTIFY answered)
public:
    explicit ShellFixture(QObject *parent) : QObject(parent) {
        qputenv("HOME", _home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (_home.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (_home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
        qunsetenv("XDG_DOCUMENTS_DIR");
        QDir(_home.path()).mkpath(QStringLiteral("Documents/quillon"));
        devlog::setFileEnabled(false);
        installPrintingChannelStub([this] { return _printers; },
                                   [this](const QString &printer) { return _sizes.value(printer).toList(); },
                                   [this](const QVariantMap &arguments) {
                                       QVariantMap call = arguments;
                                       // The road deletes its file once the call returns.
                                       call.insert(QStringLiteral("fileName"),
                                                   QFileInfo(arguments.value(QStringLiteral("imagePath")).toString())
                                                       .fileName());
                                       _prints << call;
                                   });
    }
    ~ShellFixture() override {
        removePrintingChannelStub();
        Printers::reset();
    }

    // Printers as the host lists them: [{"name": "DS620", "status": 1}] (1 ready, 2 busy,
    // 3 needs attention, 0 offline).
    Q_INVOKABLE void setPrinters(const QVariantList &printers) {
        _printers.clear();
        for (const QVariant &entry : printers) {
            const QVariantMap printer = entry.toMap();
            _printers << stubPrinter(printer.value(QStringLiteral("name")).toString(),
                                     printer.value(QStringLiteral("status")).toInt(), QStringLiteral("Test Driver"));
        }
    }

    // Sizes a printer's driver offers: [{"name": "4x6", "code": 1, "widthMm": 101.6,
    // "heightMm": 152.4}].
    Q_INVOKABLE void setSizes(const QString &printer, const QVariantList &sizes) {
        // The host sends millimetres as reals; QML's 127.0 arrives as a whole number.
        QVariantList sent;
        for (const QVariant &size : sizes) {
            QVariantMap map = size.toMap();
            for (const QString &key : {QStringLiteral("widthMm"), QStringLiteral("heightMm")})
                map.insert(key, map.value(key).toDouble());
            sent << map;
        }
        _sizes.insert(printer, sent);
    }

    // The "print" calls the host got, oldest first: its arguments ("printerName", "copies",
    // "imagePath", ...) and the printed file's name as "fileName".
    Q_INVOKABLE QVariantList prints() const { return _prints; }

    // The remote configuration the next scopes read (its built-in fallback); empty: the
    // app's own.
    Q_INVOKABLE void setRemoteConfig(const QVariantMap &values) {
        _remoteValues = values;
        QDir(_assets.path()).mkpath(QStringLiteral("config"));
        QFile file(_assets.filePath(QStringLiteral("config/config.json")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(json_variant::fromVariant(values).dump().c_str());
    }
    // Addresses and files handed to the launcher, oldest first.
    Q_INVOKABLE QStringList launched() const { return _launched; }
    Q_INVOKABLE void clearLaunched() { _launched.clear(); }

    // A record of the scope's database, and putting one.
    Q_INVOKABLE QVariant record(AppScope *scope, const QString &store, const QString &key) {
        const auto value = scope->database()->store(store).get(key);
        return value ? json_variant::toVariant(*value) : QVariant();
    }
    Q_INVOKABLE void putRecord(AppScope *scope, const QString &store, const QString &key, const QVariant &value) {
        scope->database()->store(store).put(key, json_variant::fromVariant(value));
    }

    // A new scope over the same stores, started (watch its `ready`).
    Q_INVOKABLE AppScope *startScope() {
        Printers::reset();
        AppScopeOptions options;
        options.remoteConfig.configUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(closedPort()));
        options.remoteConfig.assetsFolder =
            _remoteValues.isEmpty() ? QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets") : _assets.path();
        options.analytics = AnalyticsSettings();
        options.installCrashLog = _crashLogs;
        options.startWebServer = false;
        options.connectivity.followNetworkChanges = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        // Nothing leaves the test: the launcher and the window close are recorded.
        options.launchUrl = [this](const QUrl &url) {
            _launched << url.toString();
            return true;
        };
        options.closeWindow = [this] { ++_windowCloses; };
        if (_cloud) {
            options.connectivity.connectionKinds = [] {
                return Connectivity::Kinds{NetworkInterfaceInfo::Kind::Ethernet};
            };
            // The probe stays on loopback whatever address the environment switch stores.
            options.apiAddress = [url = _cloud->url()] { return std::optional<QString>(url); };
        }
        auto windows = std::make_shared<RecordingWindowManager>();
        windows->calls = &_windowCalls;
        windows->held = &_windowSwitchHeld;
        options.windowManager = windows;
        _diskRoom = std::make_shared<DiskRoom>();
        options.diskRoom = _diskRoom;
        auto *scope = new AppScope(options, this);
        // As the station's window does: the scope knows the engine that shows it.
        if (_crashLogs)
            scope->setEngine(qobject_cast<QQmlEngine *>(parent()));
        scope->run();
        return scope;
    }
    // The disk of the last scope started runs short (as a refused download reports it).
    Q_INVOKABLE void reportLowDisk() {
        if (_diskRoom)
            emit _diskRoom->lowSpace();
    }
    // Scopes started from now on write crash logs as the station does.
    Q_INVOKABLE void writeCrashLogs(bool on) { _crashLogs = on; }
    // The crash logs in the data folder.
    Q_INVOKABLE QStringList crashLogFiles() const {
        return QDir(_home.filePath(QStringLiteral("Documents/quillon")))
            .entryList({QStringLiteral("crash-log-*.txt")}, QDir::Files, QDir::Name);
    }
    // Disposes the scope; it stays (with the fixture) for the pages that still show it.
    Q_INVOKABLE void stopScope(AppScope *scope) {
        if (scope)
            scope->dispose();
    }

    // Empty stores for the next scope (the last one may still close its database).
    Q_INVOKABLE void freshStores() {
        _prints.clear();
        _windowCloses = 0;
        // A reset may have taken the whole data folder.
        QDir(_home.path()).mkpath(QStringLiteral("Documents/quillon"));
        const QString db = QDir(_home.path()).filePath(QStringLiteral("Documents/quillon/.velloway.db"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(db + suffix);
        // Nor thumbnails of an earlier test's photos, which stand in for files a test removes.
        QDir(QDir(_home.path()).filePath(QStringLiteral("Documents/quillon/.cache"))).removeRecursively();
    }

    // The fake cloud with one account ("op@example.com", "s3cret pass"), as the cloud API
    // address of the next scope, reachable over Ethernet.
    Q_INVOKABLE void startCloud() {
        if (!_cloud) {
            _cloud = std::make_unique<fake_cloud::FakeCloud>();
            _cloud->addAccount(QStringLiteral("op@example.com"), QStringLiteral("s3cret pass"));
        }
        Database db(QDir(_home.path()).filePath(QStringLiteral("Documents/quillon/.velloway.db")));
        QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), _cloud->url().toStdString());
    }
    // The next request whose path starts with this waits until releaseCloud() (or a minute).
    Q_INVOKABLE void holdCloudRoute(const QString &path) {
        if (_cloud)
            _cloud->setRouteFault(path, {fake_cloud::Fault::delay, 200, 60'000});
    }
    Q_INVOKABLE void releaseCloud() {
        if (_cloud)
            _cloud->releaseDelays();
    }
    // No cloud for the scopes that follow.
    Q_INVOKABLE void stopCloud() { _cloud.reset(); }
    Q_INVOKABLE QString cloudUrl() const { return _cloud ? _cloud->url() : QString(); }
    // Requests the cloud has had whose path starts with this.
    Q_INVOKABLE int cloudRequests(const QString &path) const {
        return _cloud ? _cloud->count(path.toStdString()) : 0;
    }
    Q_INVOKABLE QString stagingApiUrl() const { return QuillonApiController::stagingApiUrl; }
    // An event of the fake cloud; an end date (ISO-8601) in the past makes it a past event.
    Q_INVOKABLE void addCloudEvent(const QString &code, const QString &name, const QString &endDate = QString()) {
        if (_cloud)
            _cloud->addEvent(code, name, endDate);
    }
    // The next request whose path starts with this is answered with `status`.
    Q_INVOKABLE void failCloudRoute(const QString &path, int status) {
        if (_cloud)
            _cloud->setRouteFault(path, {fake_cloud::Fault::status, status});
    }
    // The next request whose path starts with this loses its connection before the answer.
    Q_INVOKABLE void dropCloudRoute(const QString &path) {
        if (_cloud)
            _cloud->setRouteFault(path, {fake_cloud::Fault::drop});
    }

    // A value of the store "_main" (put before a scope starts).
    Q_INVOKABLE void putMain(const QString &key, const QVariant &value) { putStored(QStringLiteral("_main"), key, value); }
    // A value of any store (put before a scope starts).
    Q_INVOKABLE void putStored(const QString &store, const QString &key, const QVariant &value) {
        Database db(QDir(_home.path()).filePath(QStringLiteral("Documents/quillon/.velloway.db")));
        nlohmann::ordered_json json;
        switch (value.typeId()) {
        case QMetaType::Bool:
            json = value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            json = value.toLongLong();
            break;
        case QMetaType::Double:
            json = value.toDouble();
            break;
        default:
            json = value.toString().toStdString();
        }
        db.store(store).put(key, json);
    }

    // What the print controller says (its notices reach the shell through its signal).
    Q_INVOKABLE void sendPrintNotice(AppScope *scope, const QString &message, bool isError) {
        emit scope->printController()->onMessage(message, isError);
    }

    // Flows that await dialogs; their answer lands in lastAnswer.
    Q_INVOKABLE void askConfirmDelete(AppScope *scope) {
        _lastAnswer = QVariant();
        confirmDelete(scope);
    }
    Q_INVOKABLE void runLoading(AppScope *scope, int ms) {
        _lastAnswer = QVariant();
        loading(scope, ms);
    }
    QVariant lastAnswer() const { return _lastAnswer; }
    // How often a reset asked to close the window; whether the scope's data folder is there.
    Q_INVOKABLE int windowCloses() const { return _windowCloses; }
    Q_INVOKABLE bool dataFolderExists(AppScope *scope) const { return QFileInfo::exists(scope->directory()); }
    // The full-screen switches asked for so far ("fullScreen", "normal").
    Q_INVOKABLE QStringList windowCalls() const { return _windowCalls; }
    // Full-screen switches take until let go.
    Q_INVOKABLE void holdWindowSwitches(bool held) { _windowSwitchHeld = held; }

signals:
    void answered();

private:
    QCoro::Task<void> confirmDelete(QPointer<AppScope> scope) {
        const bool yes = co_await scope->dialogs()->showConfirmDeleteDialog();
        _lastAnswer = yes;
        emit answered();
    }
    QCoro::Task<void> loading(QPointer<AppScope> scope, int ms) {
        auto wait = [](int ms) -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
            co_return ms;
        };
        QCoro::Task<int> waiting = wait(ms);
        _lastAnswer = co_await scope->dialogs()->showLoading(std::move(waiting));
        emit answered();
    }
    static quint16 closedPort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    QTemporaryDir _home;
    QTemporaryDir _assets;
    std::shared_ptr<DiskRoom> _diskRoom;
    QVariantMap _remoteValues;
    QVariantMap _sizes;
    QStringList _launched;
    std::unique_ptr<fake_cloud::FakeCloud> _cloud;
    QVariantList _printers;
    QVariantList _prints;
    QVariant _lastAnswer;
    QStringList _windowCalls;
    bool _windowSwitchHeld = false;
    int _windowCloses = 0;
    bool _crashLogs = false;
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("shellFixture"), new ShellFixture(engine));
});

} // namespace

#include "shell_fixture.moc"
