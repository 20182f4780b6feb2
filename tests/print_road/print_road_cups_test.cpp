// End to end: a photo record goes through the print road, the host's printing channel and
// a private cupsd to an ippeveprinter queue, which keeps the document it receives.
#include "print_lab.h"
#include "printing_channel.h"

#include "controllers/print_controller.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers/printers.h"

#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace testing_support;
using nlohmann::ordered_json;

namespace {

host_testing::PrintLab *lab = nullptr;

class RoadToCups : public TempHomeTest {
public:
    static void SetUpTestSuite() {
        lab = new host_testing::PrintLab;
        if (lab->error().isEmpty())
            qputenv("CUPS_SERVER", lab->socketPath().toUtf8());
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }

protected:
    void SetUp() override { ASSERT_TRUE(lab->error().isEmpty()) << lab->error().toStdString(); }
};

QStringList spooled() { return QDir(lab->eveSpool()).entryList({QStringLiteral("*.png")}, QDir::Files); }

TEST_F(RoadToCups, JpegPhotoArrivesAtTheMatchedSizeWithItsQrCodeAndIsRecorded) {
    Database db(home.dataFolder() + QStringLiteral("/.velloway.db"));
    MethodChannelRegistry registry;
    host::PrintingChannel printing;
    host::registerHostChannels(registry, printing);
    await(Printers::initialize(db, &registry));
    Store settings = db.store(PrintController::settingsStoreName);
    settings.put("selectedPrinter", lab->eveQueue().toStdString());
    settings.put("confirmationPrintMode", "off");

    PrintControllerTiming timing;
    timing.pollInterval = std::chrono::hours(1);
    const ordered_json noSpoof;
    auto controller = await(PrintController::create(nullptr, QStringLiteral("2.1.0.57"), noSpoof, db, timing));
    ASSERT_TRUE(controller->selectedPrinter.value().has_value());
    waitUntil([&] { return !controller->printSizes.isLoading(); });
    ASSERT_TRUE(controller->printSizes.value().has_value());
    QrConfig qr = controller->qrConfig.value();
    qr.enabled = true;
    qr.mode = QrMode::always;
    controller->qrConfig.set(qr);
    controller->shareBaseUrl = [] { return QStringLiteral("https://share.example.test"); };
    QStringList notices;
    QObject::connect(controller.get(), &PrintController::onMessage,
                     [&](const QString &message, bool isError) { notices << (isError ? "!" : "") + message; });

    // A 1000 x 1500 JPEG: nearest to the queue's 4x6 (1200 x 1800 at 300 dpi).
    const QString folder = home.dataFolder() + QStringLiteral("/GALA");
    QDir().mkpath(folder);
    QImage image(1000, 1500, QImage::Format_RGB32);
    image.fill(QColor(90, 160, 220));
    QPainter(&image).fillRect(100, 100, 300, 300, QColor(240, 200, 40));
    const QString path = folder + QStringLiteral("/IMG_0001.jpg");
    ASSERT_TRUE(image.save(path, "JPG", 90));

    Photo photo;
    photo.id = QStringLiteral("p-1");
    photo.fileId = QStringLiteral("f-1");
    photo.eventcode = QStringLiteral("GALA");
    photo.path = path;
    photo.width = 1000;
    photo.height = 1500;
    photo.source = PhotoSource::cloud;
    db.store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());

    const QStringList beforeList = spooled();
    const QSet<QString> before(beforeList.begin(), beforeList.end());
    PrintRoadOptions options;
    options.manual = true;
    const std::vector<Photo> photos{photo};
    const PrintRoadResult result = await(controller->print(photos, 1, options));
    EXPECT_EQ(result.sent, 1) << notices.join('|').toStdString();
    EXPECT_EQ(notices, QStringList{"Sent 1 photo to printer"});
    printing.waitForIdle();

    QString received;
    waitUntil([&] {
        for (const QString &f : spooled())
            if (!before.contains(f) && QImage(lab->eveSpool() + QLatin1Char('/') + f).width() > 0)
                received = lab->eveSpool() + QLatin1Char('/') + f;
        return !received.isEmpty();
    }, std::chrono::minutes(1));
    ASSERT_FALSE(received.isEmpty()) << "ippeveprinter received nothing";
    const QImage page(received);
    EXPECT_EQ(page.size(), QSize(1200, 1800));

    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), received});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(),
              QStringLiteral("https://share.example.test/GALA/p-1"));

    const ordered_json stored = *db.store(QStringLiteral("photos")).get(photo.fileId);
    EXPECT_EQ(stored["last_print_copies"], 1);
    EXPECT_EQ(stored["last_print_mode"], "normal");
    QString name4x6;
    for (const PrintSize &size : controller->printSizes.value()->at(PrintMode::normal))
        if (std::abs(size.widthMm() - 101.6) < 0.5 && std::abs(size.heightMm() - 152.4) < 0.5)
            name4x6 = size.name();
    EXPECT_EQ(stored["last_print_size"], name4x6.toStdString());
    EXPECT_TRUE(stored["last_print_timestamp"].is_number_integer());
    // Only the photo is left in its folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"IMG_0001.jpg"});
    controller->dispose();
}

} // namespace
