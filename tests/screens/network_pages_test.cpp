// The devices, web server and set-up pages through their page backends, over a started app
// scope (real SQLite, the real controllers) with scripted dialogs: the rules as tables, the
// flows end to end. The set-up page runs the real network set-up operations against the
// network set-up tests' stand-in commands; nothing here leaves this machine.
#include "network_pages.h"
#include "scripted_setup.h"

#include "controllers/devices_controller.h"
#include "controllers/setup_health_controller.h"
#include "netsetup/netsetup_test_util.h"
#include "platform/clock.h"
#include "platform/http_router.h"
#include "platform/secret_box.h"
#include "server/web_server_controller.h"
#include "ui/settings/devices_page_backend.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/setup_health_page_backend.h"
#include "ui/settings/web_server_page_backend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;
using testing_support::waitUntil;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// ---- Rules ----

TEST(PinRules, LiveCheckAndSave) {
    const struct {
        QString text;
        QString error;
        std::optional<QString> saved; // none: the dialog stays open
    } cases[] = {
        {"", "", QString()},                          // saving an emptied field removes the PIN
        {"123", pin_rules::tooShort, std::nullopt},
        {"12a4", pin_rules::notDigits, std::nullopt},
        {"12a", pin_rules::notDigits, std::nullopt},  // letters are named before the length
        {"1234", "", "1234"},
        {"123456", "", "123456"},
        {"1234567", "", std::nullopt},                // the field takes six; pasted text is refused
        {QStringLiteral("\uFF11\uFF12\uFF13\uFF14"), pin_rules::notDigits, std::nullopt}, // full-width
        {QStringLiteral("\u0661\u0662\u0663\u0664"), pin_rules::notDigits, std::nullopt}, // Arabic-Indic
        {" 1234", pin_rules::notDigits, std::nullopt},
        {"-123", pin_rules::notDigits, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(pin_rules::error(c.text), c.error);
        EXPECT_EQ(pin_rules::saveAnswer(c.text), c.saved);
    }
}

TEST(PinRow, SubtitleAndOutcomeTexts) {
    EXPECT_EQ(WebServerPageBackend::pinSubtitleFor(std::nullopt), "No PIN set - anyone on the network can access");
    EXPECT_EQ(WebServerPageBackend::pinSubtitleFor(QString()), "No PIN set - anyone on the network can access");
    EXPECT_EQ(WebServerPageBackend::pinSubtitleFor(QStringLiteral("1234")), "PIN enabled (4 digits)");
    EXPECT_EQ(WebServerPageBackend::pinSubtitleFor(QStringLiteral("123456")), "PIN enabled (6 digits)");
    EXPECT_EQ(WebServerPageBackend::pinSavedText(false), "PIN set successfully");
    EXPECT_EQ(WebServerPageBackend::pinSavedText(true), "PIN updated successfully");
}

TEST(WebPause, ReasonAndEndTexts) {
    EXPECT_EQ(WebServerPageBackend::pauseReasonFor(1), "Wrong PINs from 1 address: every request that needs the PIN is refused.");
    EXPECT_EQ(WebServerPageBackend::pauseReasonFor(7), "Wrong PINs from 7 addresses: every request that needs the PIN is refused.");
    const qint64 end = QDateTime(QDate(2026, 5, 9), QTime(14, 31, 5)).toMSecsSinceEpoch();
    const struct {
        qint64 leftMs;
        const char *left;
    } cases[] = {{45'000, "45 s"}, {44'001, "45 s"}, {200, "1 s"}, {0, "1 s"}, {60'000, "1 min"},
                 {65'000, "1 min 5 s"}, {3'600'000, "60 min"}};
    for (const auto &c : cases)
        EXPECT_EQ(WebServerPageBackend::pauseEndFor(end, end - c.leftMs),
                  QStringLiteral("Ends at 2:31:05 PM (in %1); each wrong PIN moves the end on.").arg(c.left))
            << c.leftMs;
}

TEST(DeviceRows, ConnectionKindFollowsUsbThenLinkLocal) {
    const struct {
        DeviceConnection connection;
        bool linkLocal;
        const char *kind;
    } cases[] = {{DeviceConnection::usb, false, "USB"},
                 {DeviceConnection::usb, true, "USB"}, // USB wins over a link-local forward address
                 {DeviceConnection::wireless, true, "Ethernet"},
                 {DeviceConnection::wireless, false, "Wi-Fi"}};
    DeviceListModel model;
    std::vector<Device> devices;
    for (const auto &c : cases) {
        Device device = manualDevice(QStringLiteral("10.9.0.%1").arg(devices.size() + 1), 6000, QStringLiteral("d"),
                                     c.linkLocal);
        device.connection = c.connection;
        devices.push_back(device);
    }
    model.reset(devices, {});
    const int role = model.roleNames().key("connectionKind");
    ASSERT_EQ(role, DeviceListModel::ConnectionKindRole);
    for (int row = 0; row < int(std::size(cases)); ++row)
        EXPECT_EQ(model.data(model.index(row), role).toString(), QString::fromLatin1(cases[row].kind)) << row;
}

TEST(ManualDeviceDialog, AnswerBecomesAManualDevice) {
    const std::optional<Device> plain =
        network_dialogs::manualDeviceFromAnswer(QVariantMap{{QStringLiteral("host"), QStringLiteral("10.9.0.7")}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "manual-10.9.0.7-6000");
    EXPECT_EQ(plain->name, "10.9.0.7");
    EXPECT_EQ(plain->port, 6000);
    EXPECT_FALSE(plain->isLinkLocal);
    EXPECT_FALSE(plain->autoRemove);
    EXPECT_EQ(plain->connection, DeviceConnection::wireless);

    const std::optional<Device> direct = network_dialogs::manualDeviceFromAnswer(
        QVariantMap{{QStringLiteral("host"), QStringLiteral("169.254.3.9")}, {QStringLiteral("port"), 7000}});
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->id, "manual-169.254.3.9-7000");
    EXPECT_TRUE(direct->isLinkLocal);

    for (const QVariant &nothing : {QVariant(), QVariant(QStringLiteral("10.9.0.7")),
                                    QVariant(QVariantMap{{QStringLiteral("host"), QString()}}),
                                    QVariant(QVariantMap{{QStringLiteral("host"), QStringLiteral("10.9.0.7")},
                                                         {QStringLiteral("port"), 0}})})
        EXPECT_FALSE(network_dialogs::manualDeviceFromAnswer(nothing)) << nothing.toString().toStdString();
}

// ---- The set-up page's cards ----

QStringList actionIds(const setup_cards::Card &card, bool enabledOnly = false) {
    QStringList ids;
    for (const setup_cards::Action &action : card.actions)
        if (!enabledOnly || action.enabled)
            ids << action.id;
    return ids;
}

TEST(SetupCards, NetworkProfile) {
    const struct {
        const char *profile;
        setup_cards::Pill pill;
        QStringList actions;
    } cases[] = {
        {"private", {"green", "check_circle", "Private"}, {setup_cards::openNetworkSettings}},
        {"public", {"red", "warning", "Public"}, {setup_cards::switchToPrivate, setup_cards::openNetworkSettings}},
        {"domain", {"blue", "business", "Domain"}, {setup_cards::openNetworkSettings}},
        {"unknown", {"grey", "help", "Unknown"}, {setup_cards::openNetworkSettings}},
        {"", {"grey", "help", "Unknown"}, {setup_cards::openNetworkSettings}},
    };
    for (const auto &c : cases) {
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(std::string(c.profile) + (busy ? " busy" : ""));
            const setup_cards::Card card = setup_cards::networkProfileCard(QString::fromLatin1(c.profile), busy);
            EXPECT_EQ(card.title, "Network Profile");
            EXPECT_EQ(card.description, "This PC's connection must be in a trusted firewall zone (\"Private\") for "
                                        "device discovery (mDNS) to reach it.");
            EXPECT_EQ(card.pill, c.pill);
            EXPECT_EQ(actionIds(card), c.actions);
            // Only the fix waits for a running action; the settings button never does.
            QStringList enabled = c.actions;
            if (busy)
                enabled.removeAll(setup_cards::switchToPrivate);
            EXPECT_EQ(actionIds(card, true), enabled);
        }
    }
    const setup_cards::Card publicCard = setup_cards::networkProfileCard(QStringLiteral("public"), false);
    EXPECT_EQ(publicCard.actions[0].label, "Switch to Private (Recommended)");
    EXPECT_TRUE(publicCard.actions[0].filled);
    EXPECT_EQ(publicCard.actions[1].label, "Open Network Settings");
    EXPECT_FALSE(publicCard.actions[1].filled);
}

TEST(SetupCards, Firewall) {
    const struct {
        std::optional<bool> allowed;
        setup_cards::Pill pill;
        QStringList actions;
    } cases[] = {
        {true, {"green", "check_circle", "Allowed"}, {}},
        {false, {"red", "block", "Not allowed"}, {setup_cards::allowFirewall}},
        {std::nullopt, {"grey", "help", "Unknown"}, {}},
    };
    for (const auto &c : cases) {
        for (const bool busy : {false, true}) {
            const setup_cards::Card card = setup_cards::firewallCard(c.allowed, busy, 8080);
            EXPECT_EQ(card.pill, c.pill);
            EXPECT_EQ(actionIds(card), c.actions);
            EXPECT_EQ(actionIds(card, true), busy ? QStringList() : c.actions);
        }
    }
    EXPECT_EQ(setup_cards::firewallCard(false, false, 8080).actions[0].label, "Allow Velloway through Firewall");
    // The station's own port once the web server is bound, else its web port by name.
    EXPECT_EQ(setup_cards::firewallCard(true, false, 8080).description,
              "Velloway must be allowed through the firewall so devices can reach it on its web port (TCP 8080), mDNS "
              "(UDP 5353) and TCP 6000.");
    EXPECT_EQ(setup_cards::firewallCard(true, false, std::nullopt).description,
              "Velloway must be allowed through the firewall so devices can reach it on its web port, mDNS "
              "(UDP 5353) and TCP 6000.");
}

TEST(SetupCards, DirectEthernet) {
    const QString notConfigured = QStringLiteral(
        "Plug an Ethernet cable into this PC and the iPad-side device, then click \"Set up direct Ethernet "
        "connection\" to provision the adapter, firewall, and auto-launch task.");
    const struct {
        EthernetSetupState state;
        setup_cards::Pill pill;
        QString description;
        QString button;
    } cases[] = {
        {{true, true, QStringLiteral("enp3s0")},
         {"green", "check_circle", "Configured"},
         "Adapter enp3s0 is set to 192.168.50.1/24. Auto-launch task is registered.",
         "Re-run direct Ethernet setup"},
        {{true, true, std::nullopt},
         {"green", "check_circle", "Configured"},
         "Adapter ? is set to 192.168.50.1/24. Auto-launch task is registered.",
         "Re-run direct Ethernet setup"},
        {{true, false, QStringLiteral("enp3s0")},
         {"orange", "warning", "Partial"},
         "Missing: auto-launch task. Re-run setup to complete it.",
         "Set up direct Ethernet connection"},
        {{false, true, std::nullopt},
         {"orange", "warning", "Partial"},
         "Missing: static IP. Re-run setup to complete it.",
         "Set up direct Ethernet connection"},
        {{false, false, std::nullopt}, {"grey", "help", "Not configured"}, notConfigured,
         "Set up direct Ethernet connection"},
    };
    for (const auto &c : cases) {
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(c.description.toStdString() + (busy ? " busy" : ""));
            const setup_cards::Card card = setup_cards::ethernetCard(c.state, busy);
            EXPECT_EQ(card.title, "Direct Ethernet Setup");
            EXPECT_EQ(card.pill, c.pill);
            EXPECT_EQ(card.description, c.description);
            ASSERT_EQ(card.actions.size(), 1);
            EXPECT_EQ(card.actions[0].label, c.button);
            EXPECT_EQ(card.actions[0].id, setup_cards::setupEthernet);
            EXPECT_TRUE(card.actions[0].filled);
            EXPECT_EQ(card.actions[0].enabled, !busy);
        }
    }
}

// ---- The set-up page over a station ----

QString pillLabel(const QVariantMap &card) {
    return card.value(QStringLiteral("pill")).toMap().value(QStringLiteral("label")).toString();
}

// The ids of the card's buttons that can be pressed now.
QStringList enabledActions(const QVariantMap &card) {
    QStringList ids;
    for (const QVariant &action : card.value(QStringLiteral("actions")).toList())
        if (action.toMap().value(QStringLiteral("enabled")).toBool())
            ids << action.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

class SetupHealthPage : public ::testing::Test {
protected:
    ScriptedSetup script;
    Station station{[this](AppScopeOptions &options) { options.setupHealth = script.operations(); }};
    std::unique_ptr<SetupHealthPageBackend> page = showPage<SetupHealthPageBackend>(*station.scope);

    void SetUp() override {
        ASSERT_TRUE(waitUntil([&] { return pillLabel(page->networkCard()) == "Public" && !page->refreshing(); }));
    }
};

TEST_F(SetupHealthPage, EthernetSetupRunsOnlyAfterRunSetup) {
    station.dialogs().script(network_dialogs::ethernetSetup, false);
    await(page->confirmAndRun());
    EXPECT_EQ(station.dialogs().opened(), QStringList{network_dialogs::ethernetSetup});
    EXPECT_EQ(script.provisioning, 0);
    EXPECT_EQ(page->statusText(), QString()); // the action log stays as it was

    // A dialog closed without an answer (a click outside) runs nothing either.
    station.dialogs().script(network_dialogs::ethernetSetup, QVariant());
    await(page->confirmAndRun());
    EXPECT_EQ(script.provisioning, 0);

    station.dialogs().script(network_dialogs::ethernetSetup, true);
    await(page->confirmAndRun());
    EXPECT_EQ(script.provisioning, 1);
    EXPECT_TRUE(page->statusText().endsWith(SetupHealthController::provisioningLabel + QStringLiteral(" \u2014 done.")))
        << page->statusText().toStdString();
    EXPECT_EQ(pillLabel(page->ethernetCard()), "Configured");
    EXPECT_EQ(page->ethernetCard().value(QStringLiteral("description")).toString(),
              "Adapter enp3s0 is set to 192.168.50.1/24. Auto-launch task is registered.");
}

TEST_F(SetupHealthPage, FixButtonsWaitForARunningFixTheSettingsButtonDoesNot) {
    script.holdFixes = true;
    EXPECT_EQ(enabledActions(page->networkCard()),
              (QStringList{setup_cards::switchToPrivate, setup_cards::openNetworkSettings}));
    EXPECT_EQ(enabledActions(page->firewallCard()), QStringList{setup_cards::allowFirewall});
    EXPECT_EQ(enabledActions(page->ethernetCard()), QStringList{setup_cards::setupEthernet});

    page->runAction(setup_cards::allowFirewall);
    ASSERT_TRUE(waitUntil([&] { return station.scope->setupHealth()->isBusy(); }));
    EXPECT_EQ(enabledActions(page->networkCard()), QStringList{setup_cards::openNetworkSettings});
    EXPECT_EQ(enabledActions(page->firewallCard()), QStringList());
    EXPECT_EQ(enabledActions(page->ethernetCard()), QStringList());
    EXPECT_FALSE(page->refreshing()); // "Re-run checks" stays usable

    // A second fix pressed now does nothing; the settings button still opens the settings.
    page->runAction(setup_cards::setupEthernet);
    page->runAction(setup_cards::openNetworkSettings);
    EXPECT_EQ(script.settingsOpened, 1);
    EXPECT_TRUE(station.dialogs().opened().isEmpty());

    script.released.set(true);
    ASSERT_TRUE(waitUntil([&] { return pillLabel(page->firewallCard()) == "Allowed"; }));
    EXPECT_EQ(script.firewallFixes, 1);
    EXPECT_EQ(page->statusText(), SetupHealthController::firewallLabel + QStringLiteral(" \u2014 done."));
    EXPECT_EQ(enabledActions(page->networkCard()),
              (QStringList{setup_cards::switchToPrivate, setup_cards::openNetworkSettings}));
}

// The real firewall check and fix against the stand-in firewall-cmd, as on a station whose
// web server binds its port only after the page is shown.
TEST(SetupHealthPageFirewall, AllowThroughTheFirewallTurnsThePillAllowed) {
    netsetuptest::InstalledScripts scripts;
    netsetuptest::FakeCommands commands;
    commands.addFirewalld();
    netsetuptest::RecordingElevator elevator;
    const QByteArray oldBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    Station station([](AppScopeOptions &options) {
        options.webServer.ports = {testing_support::freeLoopbackPort()};
        options.webServer.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
    });
    // No avahi may be reached from here (it would announce on the machine's network).
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + station.home.path() + "/no-bus").toLocal8Bit());
    auto page = showPage<SetupHealthPageBackend>(*station.scope);
    ASSERT_TRUE(waitUntil([&] { return pillLabel(page->firewallCard()) == "Not allowed" && !page->refreshing(); }));
    EXPECT_TRUE(page->firewallCard().value(QStringLiteral("description")).toString().contains(" on its web port, mDNS"));

    auto *web = qobject_cast<WebServerController *>(station.scope->webServerController());
    await(web->start());
    ASSERT_TRUE(web->isRunning.value());
    const int port = web->port.value();
    EXPECT_TRUE(page->firewallCard()
                    .value(QStringLiteral("description"))
                    .toString()
                    .contains(QStringLiteral(" on its web port (TCP %1), mDNS").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return !page->refreshing(); }));

    page->runAction(setup_cards::allowFirewall);
    ASSERT_TRUE(waitUntil([&] { return pillLabel(page->firewallCard()) == "Allowed"; }));
    EXPECT_EQ(page->statusText(), SetupHealthController::firewallLabel + QStringLiteral(" \u2014 done."));
    EXPECT_TRUE(page->firewallCard().value(QStringLiteral("actions")).toList().isEmpty());
    ASSERT_EQ(elevator.vectors.size(), 1);
    EXPECT_EQ(elevator.vectors.first().mid(1), (QStringList{QStringLiteral("firewall"), QString::number(port)}));
    EXPECT_TRUE(commands.lines(QStringLiteral("ports-perm-public")).contains(QStringLiteral("%1/tcp").arg(port)));

    await(web->stop());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", oldBus);
}

// ---- The devices page over a station ----

class DevicesPage : public ::testing::Test {
protected:
    Station station{[](AppScopeOptions &options) {
        options.devices.autoStart = false; // no discovery, no probes: nothing leaves the machine
        options.devices.usbLibrary.clear();
        options.devices.subnetScan = false;
    }};
    DevicesController &devices = *station.scope->devices();
    std::unique_ptr<DevicesPageBackend> page = showPage<DevicesPageBackend>(*station.scope);

    static Device found(const QString &host, const QString &name) {
        Device device;
        device.id = host + QStringLiteral("_6000");
        device.name = name;
        device.host = host;
        device.port = 6000;
        return device;
    }
    QStringList disabledNames() {
        return textList(station.database().store(DevicesController::enabledStore).get(QStringLiteral("disabled-by-user")));
    }
    QStringList enabledIds() {
        return textList(station.database().store(DevicesController::enabledStore).get(QStringLiteral("current")));
    }
    static QStringList textList(const std::optional<nlohmann::ordered_json> &value) {
        QStringList list;
        if (value && value->is_array())
            for (const auto &item : *value)
                list << QString::fromStdString(item.get<std::string>());
        return list;
    }
};

TEST_F(DevicesPage, CheckboxesAreTheOperatorsChoiceByName) {
    devices.add(found(QStringLiteral("10.9.0.5"), QStringLiteral("Booth iPad")));
    ASSERT_TRUE(devices.isEnabled(QStringLiteral("10.9.0.5_6000")));

    page->setDeviceEnabled(QStringLiteral("10.9.0.5_6000"), false);
    EXPECT_FALSE(devices.isEnabled(QStringLiteral("10.9.0.5_6000")));
    EXPECT_EQ(disabledNames(), QStringList{QStringLiteral("Booth iPad")});
    // An absent state counts as unticked.
    page->setDeviceEnabled(QStringLiteral("10.9.0.5_6000"), true);
    page->setDeviceEnabled(QStringLiteral("10.9.0.5_6000"), QVariant());
    EXPECT_FALSE(devices.isEnabled(QStringLiteral("10.9.0.5_6000")));

    page->setDeviceEnabled(QStringLiteral("10.9.0.5_6000"), true);
    EXPECT_TRUE(devices.isEnabled(QStringLiteral("10.9.0.5_6000")));
    EXPECT_EQ(enabledIds(), QStringList{QStringLiteral("10.9.0.5_6000")});
    EXPECT_EQ(disabledNames(), QStringList());
}

TEST_F(DevicesPage, DeviceAddedByHandIsEnabledOverAnEarlierNoAndAfterARestart) {
    // The operator once switched this address off; the device has gone since.
    const Device earlier = found(QStringLiteral("10.9.0.7"), QStringLiteral("10.9.0.7"));
    devices.add(earlier);
    page->setDeviceEnabled(earlier.id, false);
    devices.remove(earlier);
    ASSERT_EQ(disabledNames(), QStringList{QStringLiteral("10.9.0.7")});

    // Cancelled: nothing happens.
    station.dialogs().script(network_dialogs::manualDevice, QVariant());
    await(page->addManualFlow());
    EXPECT_TRUE(devices.devices.value().empty());

    station.dialogs().script(network_dialogs::manualDevice,
                             QVariantMap{{QStringLiteral("host"), QStringLiteral("10.9.0.7")}, {QStringLiteral("port"), 6000}});
    await(page->addManualFlow());
    ASSERT_EQ(devices.devices.value().size(), 1u);
    EXPECT_EQ(devices.devices.value()[0].id, "manual-10.9.0.7-6000");
    EXPECT_TRUE(devices.isEnabled(QStringLiteral("manual-10.9.0.7-6000")));
    EXPECT_EQ(disabledNames(), QStringList());

    // The next start reads the same choice.
    DevicesControllerOptions options;
    options.autoStart = false;
    options.usbLibrary.clear();
    auto restarted = await(DevicesController::create(station.database(), options));
    EXPECT_TRUE(restarted->isEnabled(QStringLiteral("manual-10.9.0.7-6000")));
    EXPECT_TRUE(restarted->_disabledByUser.value().isEmpty());
    restarted->add(manualDevice(QStringLiteral("10.9.0.7"), 6000, QStringLiteral("10.9.0.7"), false));
    EXPECT_TRUE(restarted->isEnabled(QStringLiteral("manual-10.9.0.7-6000")));
    restarted->dispose();
}

TEST_F(DevicesPage, NotificationsSwitchIsStoredAtOnce) {
    EXPECT_TRUE(page->showNotifications()); // nothing stored: on
    page->setShowNotifications(false);
    EXPECT_FALSE(page->showNotifications());
    EXPECT_EQ(station.database().store(DevicesController::settingsStore).get(DevicesController::notificationsKey),
              nlohmann::ordered_json(false));
    DevicesControllerOptions options;
    options.autoStart = false;
    options.usbLibrary.clear();
    auto restarted = await(DevicesController::create(station.database(), options));
    EXPECT_FALSE(restarted->showDeviceNotifications.value());
    restarted->dispose();
}

TEST_F(DevicesPage, AvahiAddressesAreSettingsOpenedOnlyAsWebAddresses) {
    EXPECT_EQ(page->avahiProjectUrl(), DevicesPageBackend::defaultAvahiProjectUrl);
    EXPECT_EQ(page->avahiPackageUrl(), DevicesPageBackend::defaultAvahiPackageUrl);
    Store settings = station.database().store(DevicesController::settingsStore);
    settings.put(DevicesPageBackend::avahiProjectUrlKey, "https://mirror.example/avahi");
    settings.put(DevicesPageBackend::avahiPackageUrlKey, 42); // the wrong kind: the default
    auto shown = showPage<DevicesPageBackend>(*station.scope);
    EXPECT_EQ(shown->avahiProjectUrl(), "https://mirror.example/avahi");
    EXPECT_EQ(shown->avahiPackageUrl(), DevicesPageBackend::defaultAvahiPackageUrl);
}

// ---- The web server page over a station (its server on a free loopback port) ----

class WebServerPage : public ::testing::Test {
protected:
    QList<QUrl> launched;
    bool launcherWorks = true;
    QByteArray oldBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    Station station{[this](AppScopeOptions &options) {
        // No avahi may be reached from here (it would announce on the machine's network).
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/velloway-no-bus").toLocal8Bit());
        options.webServer.ports = {testing_support::freeLoopbackPort()};
        options.webServer.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
        options.startWebServer = true;
        options.launchUrl = [this](const QUrl &url) {
            launched << url;
            return launcherWorks;
        };
    }};
    WebServerController &web = *qobject_cast<WebServerController *>(station.scope->webServerController());
    std::unique_ptr<WebServerPageBackend> page = showPage<WebServerPageBackend>(*station.scope);
    SnackBars snacks{*station.scope->notices()};

    void SetUp() override { ASSERT_TRUE(waitUntil([&] { return page->running(); })); }
    void TearDown() override {
        await(web.stop());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", oldBus);
    }
};

TEST_F(WebServerPage, AddressesFollowTheServer) {
    const QString port = QString::number(web.port.value());
    // Unpublished (no avahi here): no recommended address, only the machine's own ones.
    ASSERT_TRUE(waitUntil([&] { return page->networkUrls() == await(web.getNetworkUrls()); }));
    EXPECT_EQ(page->localUrl(), QString());
    for (const QString &url : page->networkUrls())
        EXPECT_TRUE(url.startsWith("http://") && url.endsWith(":" + port)) << url.toStdString();

    await(web.stop());
    EXPECT_FALSE(page->running());
    EXPECT_TRUE(page->networkUrls().isEmpty());
    EXPECT_EQ(page->localUrl(), QString());

    await(web.start());
    EXPECT_TRUE(page->running());
}

// Wrong PINs from many addresses pause the web API: from the moment the lock begins the
// page says so, why and when it ends, counts down, follows a wrong PIN that moves the end
// on, and shows nothing once a quiet minute has ended it, or once no PIN is set.
TEST_F(WebServerPage, APausedWebApiShowsWhyAndUntilWhen) {
    ManualClock clock;
    ASSERT_TRUE(await(web.setPin(QStringLiteral("2468"))));
    EXPECT_FALSE(page->webPaused());
    const http::Handler pipeline = web._buildHandler();
    const auto guess = [&](int peer, const char *pin) {
        http::Request request("GET", "/api/health", {{"X-Pin", pin}}, {},
                              QHostAddress(QStringLiteral("192.0.2.%1").arg(peer)));
        return await(pipeline(request)).status();
    };
    const auto endAfter = [](qint64 ms) {
        return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(QDateTime::fromMSecsSinceEpoch(clock_now::nowMs() + ms).time(), QStringLiteral("h:mm:ss AP"));
    };
    for (int i = 0; i + 1 < StationPinFailures::kMaxWrong; ++i)
        EXPECT_EQ(guess(10 + i % 4, "0000"), 401);
    EXPECT_FALSE(page->webPaused());
    EXPECT_EQ(guess(20, "0000"), 401); // the tenth, from a fifth address
    EXPECT_TRUE(page->webPaused());
    EXPECT_EQ(page->pauseReason(), "Wrong PINs from 5 addresses: every request that needs the PIN is refused.");
    EXPECT_EQ(page->pauseEnd(), "Ends at " + endAfter(60'000) + " (in 1 min); each wrong PIN moves the end on.");

    clock.advanceMs(15'000);
    ASSERT_TRUE(waitUntil([&] { return page->pauseEnd().contains("(in 45 s)"); })) << page->pauseEnd().toStdString();
    // A wrong PIN during the pause moves its end on.
    EXPECT_EQ(guess(21, "1111"), 403);
    ASSERT_TRUE(waitUntil([&] { return page->pauseEnd().contains("(in 1 min)"); })) << page->pauseEnd().toStdString();
    EXPECT_EQ(page->pauseEnd(), "Ends at " + endAfter(60'000) + " (in 1 min); each wrong PIN moves the end on.");

    // A quiet minute ends it.
    clock.advanceMs(60'000);
    ASSERT_TRUE(waitUntil([&] { return !page->webPaused(); }));
    EXPECT_EQ(page->pauseReason(), QString());
    EXPECT_EQ(guess(22, "2468"), 200);

    // A second pause, then the PIN removed: nothing is paused any more.
    for (int i = 0; i < StationPinFailures::kMaxWrong; ++i)
        guess(30 + i, "0000");
    EXPECT_TRUE(page->webPaused());
    ASSERT_TRUE(await(web.setPin(std::nullopt)));
    EXPECT_FALSE(page->webPaused());
}

TEST_F(WebServerPage, OnlyALauncherFailureIsReported) {
    page->openAddress(QStringLiteral("http://quillonprint.local:8080"));
    EXPECT_EQ(launched, QList<QUrl>{QUrl(QStringLiteral("http://quillonprint.local:8080"))});
    EXPECT_TRUE(snacks.shown().isEmpty());
    launcherWorks = false;
    page->openAddress(QStringLiteral("http://10.9.0.1:8080"));
    ASSERT_TRUE(waitUntil([&] { return !snacks.shown().isEmpty(); }));
    EXPECT_EQ(snacks.shown(), QStringList{QStringLiteral("!Could not open URL")});
}

TEST_F(WebServerPage, PinDialogSetsChangesAndRemovesThePin) {
    testing_support::LogCapture log;
    EXPECT_FALSE(page->hasPin());
    EXPECT_EQ(page->pinSubtitle(), WebServerPageBackend::noPinText);

    // Cancel, or a click outside: nothing changes, no notice.
    station.dialogs().script(network_dialogs::pin, QVariant());
    await(page->pinDialogFlow());
    EXPECT_FALSE(web.hasPinEnabled());

    station.dialogs().script(network_dialogs::pin, QStringLiteral("4821"));
    await(page->pinDialogFlow());
    EXPECT_EQ(web.currentPin(), QStringLiteral("4821"));
    EXPECT_EQ(page->pinSubtitle(), "PIN enabled (4 digits)");

    // Saved unchanged: stored again, and told as an update.
    station.dialogs().script(network_dialogs::pin, QStringLiteral("4821"));
    await(page->pinDialogFlow());
    station.dialogs().script(network_dialogs::pin, QStringLiteral("730519"));
    await(page->pinDialogFlow());
    EXPECT_EQ(page->pinSubtitle(), "PIN enabled (6 digits)");

    // "Cancel" in the confirmation keeps it; "Remove" removes it.
    station.dialogs().script(network_dialogs::removePin, false);
    await(page->clearPinFlow());
    EXPECT_TRUE(web.hasPinEnabled());
    station.dialogs().script(network_dialogs::removePin, true);
    await(page->clearPinFlow());
    EXPECT_FALSE(web.hasPinEnabled());

    // An emptied field removes it like the button, without the confirmation.
    station.dialogs().script(network_dialogs::pin, QStringLiteral("1357"));
    await(page->pinDialogFlow());
    station.dialogs().script(network_dialogs::pin, QString());
    await(page->pinDialogFlow());
    EXPECT_FALSE(web.hasPinEnabled());
    EXPECT_FALSE(station.database().store(WebServerController::settingsStoreName).get(WebServerController::serverPinKey));

    ASSERT_TRUE(waitUntil([&] { return snacks.shown().size() == 6; })) << snacks.shown().join(" | ").toStdString();
    EXPECT_EQ(snacks.shown(), (QStringList{"PIN set successfully", "PIN updated successfully", "PIN updated successfully",
                                          "PIN removed", "PIN set successfully", "PIN removed"}));
    EXPECT_EQ(station.dialogs().opened().count(network_dialogs::removePin), 2);
    // The dialog opened with the PIN in force; the PIN never reached the log.
    for (const char *pin : {"4821", "730519", "1357"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(pin))) << pin;
}

TEST_F(WebServerPage, PageClosedWhileThePinDialogIsOpenStoresNothing) {
    int request = 0;
    QObject::connect(&station.dialogs(), &DialogService::requested, &station.dialogs(),
                     [&](int id, const QString &, const QVariantMap &) { request = id; });
    QCoro::Task<void> flow = page->pinDialogFlow();
    ASSERT_NE(request, 0);
    page.reset(); // another page is shown
    station.dialogs().complete(request, QStringLiteral("2468"));
    await(std::move(flow));
    EXPECT_FALSE(web.hasPinEnabled());
    EXPECT_TRUE(snacks.shown().isEmpty());
}

TEST_F(WebServerPage, PinThatCannotBeSealedIsReported) {
    // The key cannot be made: its folder is a file.
    const QString configDir = QFileInfo(SecretBox::defaultKeyFile()).absolutePath();
    QDir(configDir).removeRecursively();
    QDir().mkpath(QFileInfo(configDir).absolutePath());
    QFile blocker(configDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    station.dialogs().script(network_dialogs::pin, QStringLiteral("4821"));
    await(page->pinDialogFlow());
    ASSERT_TRUE(waitUntil([&] { return !snacks.shown().isEmpty(); }));
    EXPECT_EQ(snacks.shown(), QStringList{QStringLiteral("!Could not store the PIN")});
    EXPECT_FALSE(station.database().store(WebServerController::settingsStoreName).get(WebServerController::serverPinKey));
}

} // namespace
