// The import of the printer configurations that the remote configuration names, against
// a scripted printing channel and the content server on loopback.
#include "printers/printer_configs.h"

#include "controllers/print_controller.h"
#include "print/fake_printing_channel.h"
#include "printers/printers.h"
#include "services/remote_config.h"
#include "station_fakes.h"

#include "platform/database.h"
#include "platform/http_client.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;
using json = nlohmann::ordered_json;

namespace {

std::string pcfg(const json &fields) {
    json file = fields;
    file["platform"] = file.value("platform", "linux");
    file["options"] = {{"9/normal", {{"topMm", 2.5}}}};
    return file.dump();
}

class PrinterConfigsTest : public TempHomeTest {
protected:
    void SetUp() override {
        db = std::make_unique<Database>(home.dataFolder() + QStringLiteral("/.velloway.db"));
        channel.setPrinters({{QStringLiteral("DS620"), 1, QStringLiteral("DNP DS620")},
                             {QStringLiteral("DS620 (Copy 1)"), 1, QStringLiteral("DNP DS620")},
                             {QStringLiteral("CX02"), 1, QStringLiteral("Citizen CX-02")}});
        await(Printers::initialize(*db, &channel.registry));
        controller = await(PrintController::create(nullptr, QStringLiteral("1.0.0.1"), json::object(), *db));
    }
    void TearDown() override {
        controller->dispose();
        Printers::reset();
    }

    // Serves the remote configuration and the files, loads it, and runs the import.
    void import(const json &printerConfigs, const std::map<std::string, std::string> &files) {
        content.setConfig("v" + std::to_string(++version), json{{"printerConfigs", printerConfigs}}.dump());
        for (const auto &[name, text] : files)
            content.setFile(name, text);
        RemoteConfigSettings settings;
        settings.configUrl = content.configUrl();
        settings.assetsFolder = sourcePath(QStringLiteral("app/assets"));
        std::shared_ptr<RemoteConfig> config = await(RemoteConfig::initialize(*db, http, settings));
        await(loadPrinterConfigs(config, *controller));
    }
    std::set<QString> configured() {
        std::set<QString> printers;
        for (const DbRecord &record : db->store(QStringLiteral("printer-options")).find())
            if (record.key.toText().endsWith(QStringLiteral("/9/normal")))
                printers.insert(record.key.toText().section(QLatin1Char('/'), 0, 0));
        return printers;
    }

    std::unique_ptr<Database> db;
    FakePrintingChannel channel;
    std::unique_ptr<PrintController> controller;
    HttpClient http;
    station_fakes::ContentServer content;
    int version = 0;
};

} // namespace

TEST_F(PrinterConfigsTest, EachConfigurationReachesTheRightPrinters) {
    struct Case {
        const char *name;
        json printerConfigs;
        std::map<std::string, std::string> files;
        std::vector<QString> modified;
        std::set<QString> expected;
        std::vector<const char *> logLines;
    };
    const std::vector<Case> cases = {
        {"the printer's own name wins over its driver",
         {{"linux", {"a.pcfg"}}},
         {{"a.pcfg", pcfg({{"printer", "CX02"}, {"driverName", "DNP DS620"}})}},
         {},
         {"CX02"},
         {"updated config for CX02 (from pcfg: CX02)"}},
        {"driver name in another letter case",
         {{"linux", {"a.pcfg"}}},
         {{"a.pcfg", pcfg({{"printer", "Old DS620"}, {"driverName", "dnp ds620"}})}},
         {},
         {"DS620", "DS620 (Copy 1)"},
         {"updated config for DS620 (from pcfg: Old DS620)", "updated config for DS620 (Copy 1) (from pcfg: Old DS620)"}},
        {"no driver name: the printer name is matched against drivers",
         {{"linux", {"a.pcfg"}}},
         {{"a.pcfg", pcfg({{"printer", "citizen cx-02"}})}},
         {},
         {"CX02"},
         {}},
        {"a printer the operator configured keeps its settings",
         {{"linux", {"a.pcfg"}}},
         {{"a.pcfg", pcfg({{"printer", "Any"}, {"driverName", "DNP DS620"}})}},
         {QStringLiteral("DS620 (Copy 1)")},
         {"DS620"},
         {"user modified DS620 (Copy 1) config, skipping"}},
        {"no installed printer",
         {{"linux", {"a.pcfg"}}},
         {{"a.pcfg", pcfg({{"printer", "Nobody"}})}},
         {},
         {},
         {"no installed printer for config Nobody"}},
        {"a missing file, a name that is no text and a file of another platform fail alone",
         {{"linux", {"missing.pcfg", 5, "windows.pcfg", "a.pcfg"}}},
         {{"windows.pcfg", pcfg({{"printer", "DS620"}, {"platform", "windows"}})},
          {"a.pcfg", pcfg({{"printer", "CX02"}})}},
         {},
         {"CX02"},
         {"unable to load config for missing.pcfg: ", "unable to load config for 5: ",
          "unable to load config for windows.pcfg: Configuration is not for on this platform"}},
        {"a margin value that is no number or out of range refuses its whole file",
         {{"linux", {"text.pcfg", "range.pcfg", "huge.pcfg", "a.pcfg"}}},
         {{"text.pcfg", json{{"printer", "DS620"}, {"platform", "linux"},
                             {"options", {{"9/normal", {{"page-top", 2}}}, {"9/strip", {{"page-top", "wide"}}}}}}.dump()},
          {"range.pcfg", json{{"printer", "DS620 (Copy 1)"}, {"platform", "linux"},
                              {"options", {{"9/normal", {{"bleed-vertical", -12}}}}}}.dump()},
          {"huge.pcfg", R"({"printer": "DS620", "platform": "linux", "options": {"9/normal": {"offset-x": -1e400}}})"},
          {"a.pcfg", pcfg({{"printer", "CX02"}})}},
         {},
         {"CX02"},
         {"unable to load config for text.pcfg: Option \"9/strip\": \"page-top\" is not a number: wide",
          "unable to load config for range.pcfg: Option \"9/normal\": \"bleed-vertical\" -12 mm is outside -10 to 10 mm",
          "unable to load config for huge.pcfg: The number -1e400 at \"options > 9/normal > offset-x\" is out of range"}},
        {"a file nested too deep or larger than 1 MiB fails alone",
         {{"linux", {"deep.pcfg", "big.pcfg", "a.pcfg"}}},
         {{"deep.pcfg", R"({"printer": "DS620", "platform": "linux", "options": {"9/normal": )" + std::string(60000, '[') +
                            std::string(60000, ']') + "}}"},
          {"big.pcfg", pcfg({{"printer", "DS620 (Copy 1)"}}) + std::string(1024 * 1024, ' ')},
          {"a.pcfg", pcfg({{"printer", "CX02"}})}},
         {},
         {"CX02"},
         {"unable to load config for deep.pcfg: The file's values are nested deeper than 32 levels",
          "unable to load config for big.pcfg: The file is larger than 1 MiB"}},
        {"only this platform's list is read",
         {{"windows", {"a.pcfg"}}},
         {{"a.pcfg", pcfg({{"printer", "CX02"}})}},
         {},
         {},
         {}},
        {"printerConfigs of the wrong kind",
         json("all of them"),
         {},
         {},
         {},
         {"unable to load printer configs: "}},
        {"a list of the wrong kind",
         {{"linux", "a.pcfg"}},
         {{"a.pcfg", pcfg({{"printer", "CX02"}})}},
         {},
         {},
         {"unable to load printer configs: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->store(QStringLiteral("printer-options")).clear();
        db->store(QStringLiteral("printer-options-modified")).clear();
        for (const QString &printer : c.modified)
            db->store(QStringLiteral("printer-options-modified")).put(printer, true);
        LogCapture log;
        import(c.printerConfigs, c.files);
        EXPECT_EQ(configured(), c.expected);
        for (const char *line : c.logLines)
            EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.lines().join('\n').toStdString();
    }
}

TEST_F(PrinterConfigsTest, TheSizeListsAreReloadedAfterTheImportButNotAfterAFailureBeforeIt) {
    const auto sizeReads = [&] { return channel.callsOf(QStringLiteral("supportedSizes")).size(); };
    controller->selectedPrinter.set(controller->printers.value().front());
    await(controller->refreshPrintSizes());

    qsizetype before = sizeReads();
    import({{"linux", {"a.pcfg"}}}, {{"a.pcfg", pcfg({{"printer", "DS620"}})}});
    EXPECT_GT(sizeReads(), before);

    before = sizeReads();
    import(json::array(), {});
    EXPECT_EQ(sizeReads(), before);
}

TEST_F(PrinterConfigsTest, StopsQuietlyWhenThePrintControllerGoesAway) {
    content.setConfig("v9", json{{"printerConfigs", {{"linux", {"a.pcfg"}}}}}.dump());
    content.setFile("a.pcfg", pcfg({{"printer", "CX02"}}));
    RemoteConfigSettings settings;
    settings.configUrl = content.configUrl();
    settings.assetsFolder = sourcePath(QStringLiteral("app/assets"));
    std::shared_ptr<RemoteConfig> config = await(RemoteConfig::initialize(*db, http, settings));
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await loadPrinterConfigs(config, *controller);
        done = true;
    };
    run(); // waits for the printer list
    controller->dispose();
    controller.reset();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(configured().empty());
    controller = await(PrintController::create(nullptr, QStringLiteral("1.0.0.1"), json::object(), *db));
}
