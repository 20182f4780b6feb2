#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/print_pool_controller.h"
#include "printers.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "support/test_support.h"

#include <QUuid>

using namespace testing_support;

namespace {

// The host's printing channel as a station with one ready printer would answer it.
void installPrintingChannel() {
    MethodChannelRegistry::instance().setHandler(
        QStringLiteral("com.orvella/printing"),
        [](const QString &method, const QVariant &, MethodResult result) {
            if (method == QLatin1String("list")) {
                result.success(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("DS620")},
                                                        {QStringLiteral("driverName"), QStringLiteral("DNP DS620")},
                                                        {QStringLiteral("isDefault"), true},
                                                        {QStringLiteral("status"), 1}}});
            } else if (method == QLatin1String("supportedSizes")) {
                result.success(QVariantList{});
            } else {
                result.notImplemented();
            }
        });
}

class AppStartup : public TempHomeTest {
protected:
    void SetUp() override {
        qputenv("VELLOWAY_REMOTE_CONFIG_URL", "http://127.0.0.1:9/config.json");
        qputenv("VELLOWAY_ASSETS_DIR", sourcePath(QStringLiteral("app/assets")).toLocal8Bit());
        installPrintingChannel();
        Printers::reset();
    }
    void TearDown() override {
        MethodChannelRegistry::instance().removeHandler(QStringLiteral("com.orvella/printing"));
        Printers::reset();
        qunsetenv("VELLOWAY_REMOTE_CONFIG_URL");
        qunsetenv("VELLOWAY_ASSETS_DIR");
    }
};

} // namespace

TEST_F(AppStartup, FirstStartStoresIdentityAndVersionAndALaterStartKeepsTheIdentity) {
    QString firstId;
    {
        AppScope scope;
        await(scope.start());
        Store main = scope.database()->store(QStringLiteral("_main"));
        ASSERT_TRUE(main.get(QStringLiteral("device_id")).has_value());
        firstId = QString::fromStdString(main.get(QStringLiteral("device_id"))->get<std::string>());
        EXPECT_EQ(QUuid::fromString(firstId).version(), QUuid::Random);
        EXPECT_EQ(*main.get(QStringLiteral("app_version")), AppScope::appVersion().toStdString());

        // The print controller is wired to the pools and the only ready printer is chosen.
        ASSERT_NE(scope.printController(), nullptr);
        EXPECT_EQ(scope.printController()->printPoolController, scope.printPoolController());
        ASSERT_TRUE(scope.printController()->selectedPrinter.value().has_value());
        EXPECT_EQ(scope.printController()->selectedPrinter.value()->name, QStringLiteral("DS620"));
        EXPECT_TRUE(scope.printController()->shareBaseUrl().startsWith(QStringLiteral("https://")));
        scope.dispose();
    }
    Printers::reset();
    AppScope again;
    await(again.start());
    EXPECT_EQ(AppScope::getDeviceId(*again.database()), firstId);
}
