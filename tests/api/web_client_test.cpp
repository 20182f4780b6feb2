// The web client in a real browser: headless chromium driven by playwright-core against a
// whole station. Screenshots land in the build folder (web-client-screenshots/).
#include "api_fixture.h"

#include "controllers/photo_controller.h"
#include "platform/net/net_test_util.h"

#include <QFileInfo>

using namespace api_test;

class WebClient : public ApiTest {};

TEST_F(WebClient, PinPrinterSelectionAutoPrintAndTheLiveStream) {
    const QString script = testing_support::sourcePath(QStringLiteral("tests/web/web_client_test.mjs"));
    if (!QFileInfo::exists(testing_support::sourcePath(QStringLiteral("tests/web/node_modules/playwright-core"))))
        GTEST_SKIP() << "playwright-core is not installed (make deps)";
    events->createExternalEvent(QStringLiteral("Garden party"), QStringLiteral("PARTY"));
    await(web->setPin(QStringLiteral("2468")));

    const QString shots = QStringLiteral(VELLOWAY_BINARY_DIR "/web-client-screenshots");
    const nettest::ProcessResult run = nettest::await(
        nettest::run(QStringLiteral("node"), {script, url(QStringLiteral("/")), QStringLiteral("2468"), shots}, 150'000));
    const QString out = QString::fromUtf8(run.out + run.err);
    ASSERT_TRUE(out.contains(QLatin1String("step: done"))) << out.toStdString();

    // What the page did reached the station.
    ASSERT_TRUE(print->selectedPrinter.value());
    EXPECT_EQ(print->selectedPrinter.value()->name, kSecondPrinter);
    EXPECT_EQ(stored(PhotoController::autoprintConfigStore, QStringLiteral("PARTY")).value("enabledTypes", ordered_json()),
              ordered_json::array());
    EXPECT_TRUE(QFileInfo::exists(shots + QStringLiteral("/web-3-after.png")));
}
