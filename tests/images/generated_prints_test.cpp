// The generated prints: calibration sheet, confirmation page and photo pass, checked by
// size, probe rows and colours, file names, failures, and QR content read back with zbar.
#include "imaging/calibration_print.h"
#include "imaging/confirmation_print.h"
#include "imaging/image_ops.h"
#include "imaging/photo_pass.h"
#include "platform/clock.h"
#include "platform/paths.h"

#include "image_test_util.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace image_test;
using testing_support::LogCapture;
using testing_support::TempHome;

namespace {

const QColor kOrange(245, 124, 0), kRed(200, 0, 0), kGrey(100, 100, 100), kLightGrey(210, 210, 210);

bool exactly(QColor a, QColor b) { return near(a, b, 2); }

int countPixels(const QImage &image, QRect area, const std::function<bool(QColor)> &test) {
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool dark(QColor c) { return qGray(c.rgb()) < 128; }

// Bounding box of pixels that differ from the background colour.
QRect inkBox(const QImage &image, QColor background) {
    int l = image.width(), t = image.height(), r = -1, b = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), background, 60)) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

QImage readAndRemove(const std::optional<QString> &path) {
    if (!path)
        return {};
    QImage image(*path);
    QFile::remove(*path);
    return image.convertToFormat(QImage::Format_RGB32);
}

PrintSize fourBySix() { return PrintSize("4x6", "256", 101.6, 152.4); }

} // namespace

// ------------------------------------------------------------------ scaled text

TEST(GeneratedPrints, ScaledTextIsCutToItsInkAndEnlargedByWholeSteps) {
    const QImage one = scaledText("TOP", Qt::black, 1);
    const QImage three = scaledText("TOP", Qt::black, 3);
    EXPECT_EQ(one.height(), 52);
    EXPECT_EQ(three.height(), 156);
    EXPECT_EQ(three.width(), 3 * one.width());
    EXPECT_LT(scaledText("ii", Qt::black, 1).width(), 40); // cut to the ink plus 4, not 2 x 30
    EXPECT_EQ(qAlpha(one.pixel(0, 51)), 0); // transparent background
    EXPECT_TRUE(scaledText("", Qt::black, 2).isNull());
    // Wide capitals keep their last letter: the scratch image grows past 30 per character.
    const QImage wide = scaledText("WWW", Qt::black, 1);
    EXPECT_GT(wide.width(), 3 * 30);
    EXPECT_EQ(countPixels(wide, QRect(wide.width() - 4, 0, 4, 52), [](QColor c) { return c.alpha() > 0; }), 0);
}

// ------------------------------------------------------------------ calibration sheet

TEST(GeneratedPrints, CalibrationSheetParts) {
    const QImage sheet = decodeBytes(calibration_print::render(1200, 1800));
    ASSERT_EQ(sheet.size(), QSize(1200, 1800));
    // Grid and background.
    EXPECT_TRUE(exactly(sheet.pixelColor(300, 1050), kLightGrey));
    EXPECT_TRUE(exactly(sheet.pixelColor(350, 1050), Qt::white));
    EXPECT_TRUE(exactly(sheet.pixelColor(350, 1100), kLightGrey));
    // Inset frames: red at 20, orange at 40, grey at 60, on all four sides.
    for (const auto &[inset, colour] : {std::pair{20, kRed}, std::pair{40, kOrange}, std::pair{60, kGrey}}) {
        SCOPED_TRACE(inset);
        EXPECT_TRUE(exactly(sheet.pixelColor(inset, 1050), colour));
        EXPECT_TRUE(exactly(sheet.pixelColor(1200 - inset - 1, 1050), colour));
        EXPECT_TRUE(exactly(sheet.pixelColor(350, inset), colour));
        EXPECT_TRUE(exactly(sheet.pixelColor(350, 1800 - inset - 1), colour));
    }
    // Corner marks, 80 long, at every corner.
    for (QPoint p : {QPoint(75, 0), QPoint(0, 75), QPoint(1124, 0), QPoint(1199, 75), QPoint(75, 1799),
                     QPoint(0, 1724), QPoint(1124, 1799), QPoint(1199, 1724)})
        EXPECT_TRUE(exactly(sheet.pixelColor(p), Qt::black)) << p.x() << "," << p.y();
    // Centre: ticks, cross and circle.
    EXPECT_TRUE(exactly(sheet.pixelColor(599, 30), Qt::black)); // the ruler tick at 600 lies over it
    EXPECT_TRUE(exactly(sheet.pixelColor(600, 30), kGrey));
    EXPECT_TRUE(exactly(sheet.pixelColor(600, 1780), Qt::black));
    EXPECT_TRUE(exactly(sheet.pixelColor(1180, 900), Qt::black));
    EXPECT_TRUE(exactly(sheet.pixelColor(650, 900), Qt::black));
    EXPECT_TRUE(exactly(sheet.pixelColor(600, 955), Qt::black));
    EXPECT_GT(countPixels(sheet, QRect(565, 865, 70, 70), [](QColor c) { return dark(c); }), 150);
    // Rulers: long ticks at multiples of 200, short ones between.
    EXPECT_TRUE(exactly(sheet.pixelColor(400, 35), kGrey));
    EXPECT_TRUE(exactly(sheet.pixelColor(300, 15), kGrey));
    EXPECT_TRUE(exactly(sheet.pixelColor(300, 30), kLightGrey)); // past the short tick: grid
    // Ruler numbers at 200..1000 on top and 200..1600 on the left, in grey.
    const auto greyInk = [](QColor c) { return std::abs(c.red() - 100) < 40 && std::abs(c.red() - c.blue()) < 10 && c.red() < 160; };
    for (int x = 200; x <= 1000; x += 200)
        EXPECT_GT(countPixels(sheet, QRect(x + 3, 22, 40, 24), greyInk), 20) << x;
    for (int y = 200; y <= 1600; y += 200)
        EXPECT_GT(countPixels(sheet, QRect(22, y + 3, 36, 24), greyInk), 20) << y;
    // Title in orange at scale 2 from y 80, centred.
    const int orangeTitle = countPixels(sheet, QRect(0, 80, 1200, 104), [](QColor c) { return near(c, kOrange, 40); });
    EXPECT_GT(orangeTitle, 1000);
    EXPECT_GT(countPixels(sheet, QRect(600 - 20, 80, 40, 104), [](QColor c) { return near(c, kOrange, 40); }), 0);
    // BOTTOM sits 80 above the bottom edge; LEFT at x 70 above the middle; RIGHT below it.
    EXPECT_GT(countPixels(sheet, QRect(500, 1800 - 52 - 80, 200, 52), [](QColor c) { return dark(c); }), 100);
    EXPECT_GT(countPixels(sheet, QRect(70, 900 - 52 - 40, 100, 52), [](QColor c) { return dark(c); }), 100);
    EXPECT_GT(countPixels(sheet, QRect(1000, 940, 130, 52), [](QColor c) { return dark(c); }), 100);
}

TEST(GeneratedPrints, CalibrationRulerNumbersStopBeforeTheEdge) {
    // The first digit only: the inset frames run close by on the right.
    const auto labelled = [](const QImage &sheet, int x) {
        return countPixels(sheet, QRect(x + 3, 22, 12, 24), [](QColor c) {
                   return c.red() < 170 && std::abs(c.red() - c.blue()) < 10 && std::abs(c.red() - c.green()) < 10;
               }) > 10;
    };
    // 1200 is labelled only when it is below W - 80.
    EXPECT_FALSE(labelled(decodeBytes(calibration_print::render(1280, 400)), 1200));
    EXPECT_TRUE(labelled(decodeBytes(calibration_print::render(1290, 400)), 1200));
}

TEST(GeneratedPrints, CalibrationFramesNeedTwiceTheirInsetOnBothSides) {
    // Row 540 of a 600-high sheet is clear of texts and marks.
    const QImage narrow = decodeBytes(calibration_print::render(100, 600));
    EXPECT_TRUE(exactly(narrow.pixelColor(20, 540), kRed));
    EXPECT_TRUE(exactly(narrow.pixelColor(79, 540), kRed));
    EXPECT_TRUE(exactly(narrow.pixelColor(40, 540), kOrange));
    EXPECT_TRUE(exactly(narrow.pixelColor(59, 540), kOrange));
    EXPECT_EQ(countPixels(narrow, QRect(0, 530, 100, 20), [](QColor c) { return exactly(c, kGrey); }), 0);
    const QImage wide = decodeBytes(calibration_print::render(200, 600));
    EXPECT_TRUE(exactly(wide.pixelColor(60, 530), kGrey)); // the 60 frame ends at row 539
    EXPECT_TRUE(exactly(wide.pixelColor(139, 530), kGrey));
}

TEST(GeneratedPrints, CalibrationMeasurementsAssume300Dpi) {
    EXPECT_EQ(calibration_print::measurementText(1200, 1800), "4.00 x 6.00 in  /  101.6 x 152.4 mm (@300dpi)");
    EXPECT_EQ(calibration_print::measurementText(1240, 1844), "4.13 x 6.15 in  /  105.0 x 156.1 mm (@300dpi)");
}

TEST(GeneratedPrints, CalibrationGenerateWritesTheFileAndReportsFailures) {
    const std::optional<QString> path = testing_support::await(CalibrationPrint::generate(1800, 1200));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QRegularExpression("^calibration-1200x1800-\\d{13}-\\w{6}\\.png$").match(QFileInfo(*path).fileName()).hasMatch());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(readAndRemove(path).size(), QSize(1200, 1800));

    LogCapture log;
    EXPECT_FALSE(testing_support::await(CalibrationPrint::generate(0, 1200)).has_value());
    EXPECT_TRUE(log.contains("[CalibrationPrint] Generation failed: "));
}

// ------------------------------------------------------------------ confirmation page

namespace {

std::map<PrintMode, std::vector<PrintSize>> sizes(bool withStrip) {
    std::map<PrintMode, std::vector<PrintSize>> map;
    map[PrintMode::normal].push_back(PrintSize("4x6", "256", 101.6, 152.4));
    map[PrintMode::normal].push_back(PrintSize("5x7", "257", 127, 177.8));
    if (withStrip)
        map[PrintMode::strip].push_back(PrintSize("2x6", "258", 50.8, 152.4));
    return map;
}

// The lower divider: the first orange row below the texts, probed near the right margin.
int lowerDivider(const QImage &page) {
    const int x = page.width() - page.width() * 8 / 100 - 10;
    for (int y = int(page.height() * 0.45) + 10; y < page.height(); ++y)
        if (near(page.pixelColor(x, y), kOrange, 30))
            return y;
    return -1;
}

} // namespace

TEST(GeneratedPrints, ConfirmationPageSizeFollowsTheResolution) {
    const Printer printer{"DNP DS620"};
    const QImage page = readAndRemove(testing_support::await(
        ConfirmationPrint::generate(sizes(true), "1.0.0.1", {300, 300}, fourBySix(), printer)));
    EXPECT_EQ(page.size(), QSize(1200, 1800));
    const QImage tall = readAndRemove(testing_support::await(
        ConfirmationPrint::generate(sizes(true), "1.0.0.1", {300, 600}, fourBySix(), printer)));
    EXPECT_EQ(tall.size(), QSize(1200, 3600));
}

TEST(GeneratedPrints, ConfirmationPageParts) {
    ConfirmationParams params{"DNP DS620", 1200, 1800, {"4x6", "5x7"}, {"2x6"}, "1.0.0.1",
                              QDateTime(QDate(2026, 12, 14), QTime(9, 30))};
    const QImage page = decodeBytes(confirmation_print::render(params));
    ASSERT_EQ(page.size(), QSize(1200, 1800));
    // C = 810: the check mark sits in the top part, orange; "Ready to Print" below it.
    const auto orange = [](QColor c) { return near(c, kOrange, 40); };
    EXPECT_GT(countPixels(page, QRect(0, 0, 1200, 40 + 446), orange), 5000);
    EXPECT_GT(countPixels(page, QRect(0, 40 + 446 + 49, 1200, 156), orange), 2000);
    // Upper divider, 3 thick, from M = 96 to W - M at y 810.
    EXPECT_TRUE(near(page.pixelColor(100, 810), kOrange, 10));
    EXPECT_TRUE(near(page.pixelColor(1100, 810), kOrange, 10));
    EXPECT_TRUE(near(page.pixelColor(50, 810), Qt::white, 10));
    // "Printer:" in dark grey and the name in black.
    EXPECT_GT(countPixels(page, QRect(96, 850, 200, 48), [](QColor c) { return near(c, QColor(80, 80, 80), 30); }), 100);
    EXPECT_GT(countPixels(page, QRect(116, 906, 400, 48), [](QColor c) { return near(c, Qt::black, 30); }), 100);
    // Both size lists: lower divider at C + 160 + 2 x 116 + 24.
    EXPECT_NEAR(lowerDivider(page), 810 + 160 + 232 + 24, 1);
    // Version, date and support lines below it.
    EXPECT_GT(countPixels(page, QRect(96, 1202 + 54, 300, 24), orange), 50);
    EXPECT_GT(countPixels(page, QRect(96, 1202 + 86, 200, 24), [](QColor c) { return near(c, QColor(180, 180, 180), 30); }), 50);
    EXPECT_GT(countPixels(page, QRect(96, 1202 + 118, 300, 24), orange), 50);

    // Without strip sizes the lower divider moves up by 116.
    params.stripSizeNames.clear();
    EXPECT_NEAR(lowerDivider(decodeBytes(confirmation_print::render(params))), 810 + 160 + 116 + 24, 1);
}

TEST(GeneratedPrints, ConfirmationLongTextsAreCutNotWrapped) {
    ConfirmationParams params{QString(200, 'W'), 600, 900, {QString(300, 'x')}, {}, "1", QDateTime::currentDateTime()};
    const QImage page = decodeBytes(confirmation_print::render(params));
    EXPECT_EQ(page.size(), QSize(600, 900));
    // The name runs to the right edge on its one line.
    const int C = 405;
    EXPECT_GT(countPixels(page, QRect(590, C + 96, 10, 48), [](QColor c) { return dark(c); }), 10);
}

TEST(GeneratedPrints, ConfirmationRefusesAnUnknownResolution) {
    LogCapture log;
    for (std::pair<double, double> dpi : {std::pair{0.0, 0.0}, std::pair{300.0, -1.0}}) {
        EXPECT_FALSE(testing_support::await(
                         ConfirmationPrint::generate(sizes(false), "1", dpi, fourBySix(), Printer{"P"}))
                         .has_value());
    }
    EXPECT_TRUE(log.contains("[ConfirmationPrint] Generation failed: "));
}

TEST(GeneratedPrints, ConfirmationPrintModeNames) {
    for (auto mode : {ConfirmationPrintMode::everyReconnect, ConfirmationPrintMode::firstOnly, ConfirmationPrintMode::off})
        EXPECT_EQ(confirmationPrintModeFromName(confirmationPrintModeName(mode)), mode);
    EXPECT_EQ(confirmationPrintModeName(ConfirmationPrintMode::everyReconnect), "everyReconnect");
    EXPECT_EQ(confirmationPrintModeLabel(ConfirmationPrintMode::firstOnly), "First Connect Only");
    EXPECT_FALSE(confirmationPrintModeFromName("sometimes").has_value());
}

// ------------------------------------------------------------------ photo pass

namespace {

PassLayer qrLayer(const QString &id, double x, double y, double w, double h) {
    PassLayer layer;
    layer.id = id;
    layer.type = LayerType::qrGroup;
    layer.x = x, layer.y = y, layer.width = w, layer.height = h;
    return layer;
}

PassLayer textLayer(const QString &type, const QString &text, double fontSize, double y = 0.1) {
    PassLayer layer;
    layer.type = type;
    layer.text = text;
    layer.fontSize = fontSize;
    layer.x = 0.0, layer.y = y, layer.width = 1.0, layer.height = 0.8;
    return layer;
}

PhotoPassConfig design(std::vector<PassLayer> layers) {
    PhotoPassConfig config;
    config.layers = std::move(layers);
    return config;
}

QImage renderPass(const PhotoPassConfig &config, int w, int h, bool paid = false, PhotoPassGroupData groups = {},
                  const QString &pictureFolder = {}) {
    PhotoPassParams params;
    params.width = w;
    params.height = h;
    params.design = config;
    params.eventCode = "EVT1";
    params.isPaid = paid;
    params.groupData = std::move(groups);
    params.printedAt = QDateTime(QDate(2026, 12, 14), QTime(21, 5));
    params.pictureFolder = pictureFolder;
    return decodeBytes(photo_pass::render(params));
}

} // namespace

TEST(PhotoPassTest, GroupDataGivesEachVariableLayerItsOwnCode) {
    PassLayer staticLayer = qrLayer("static", 0, 0, 0.5, 0.5);
    staticLayer.qrMode = "static";
    staticLayer.staticUrl = "https://example.org";
    PassLayer hidden = qrLayer("hidden", 0, 0, 0.5, 0.5);
    hidden.visible = false;
    const PhotoPassConfig config =
        design({qrLayer("a", 0, 0, 0.5, 0.5), staticLayer, textLayer("text", "x", 0.1), qrLayer("b", 0.5, 0.5, 0.5, 0.5), hidden});
    const QSet<QString> existing{"AAAAAA"};
    const PhotoPassGroupData groups = PhotoPass::generateGroupData(config, existing);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "a");
    EXPECT_EQ(groups[1].first, "b");
    EXPECT_EQ(groups[2].first, "hidden");
    const QRegularExpression code("^[A-Z0-9]{6}$"), token("^[A-Za-z0-9]{16}$");
    QSet<QString> seen;
    for (const auto &[id, data] : groups) {
        EXPECT_TRUE(code.match(data.code).hasMatch()) << data.code.toStdString();
        EXPECT_TRUE(token.match(data.token).hasMatch()) << data.token.toStdString();
        EXPECT_FALSE(existing.contains(data.code));
        seen.insert(data.code);
    }
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(existing.size(), 1); // the caller's set is left alone
    EXPECT_TRUE(PhotoPass::generateGroupData(design({textLayer("text", "x", 0.1)}), {}).empty());
}

TEST(PhotoPassTest, VariableQrLinksReadBackWithPaidFlag) {
    const PhotoPassConfig config = design({qrLayer("q", 0.1, 0.1, 0.8, 0.5)});
    const PhotoPassGroupData groups{{"q", {"ABC123", "abcdefghIJKLMN01"}}};
    const QString base = "URL:https://share.quillon.app/EVT1-ABC123?token=abcdefghIJKLMN01";
    EXPECT_EQ(decodeQr(encode(renderPass(config, 600, 900, true, groups))), QStringList{base + "&paid"});
    EXPECT_EQ(decodeQr(encode(renderPass(config, 600, 900, false, groups))), QStringList{base});
    EXPECT_EQ(photo_pass::passLink("EVT1", groups[0].second, true), base + "&paid");
}

TEST(PhotoPassTest, StaticQrHoldsItsUrl) {
    PassLayer layer = qrLayer("s", 0.1, 0.1, 0.8, 0.5);
    layer.qrMode = "static";
    layer.staticUrl = "https://example.org/static";
    EXPECT_EQ(decodeQr(encode(renderPass(design({layer}), 600, 900))), QStringList{"https://example.org/static"});
}

TEST(PhotoPassTest, MissingGroupDataDrawsNeitherCodeNorCaption) {
    const QImage pass = renderPass(design({qrLayer("q", 0.1, 0.1, 0.8, 0.5)}), 600, 900);
    EXPECT_EQ(countPixels(pass, pass.rect(), dark), 0);
}

TEST(PhotoPassTest, NarrowQrBoxStillGetsItsCaption) {
    // 10 x 200 pixels on a 1000 x 1000 pass: no code, but the caption box (default 0.2,
    // 0.55, 0.6 x 0.05) shows the pass code.
    const PhotoPassConfig config = design({qrLayer("q", 0.1, 0.1, 0.01, 0.2)});
    const QImage pass = renderPass(config, 1000, 1000, false, {{"q", {"XYZ789", "t"}}});
    EXPECT_EQ(countPixels(pass, QRect(90, 90, 30, 220), dark), 0);
    EXPECT_GT(countPixels(pass, QRect(200, 520, 600, 110), dark), 200);
}

TEST(PhotoPassTest, TextScaleIsHeldBetween20PixelsAndHalfThePass) {
    const auto inkHeight = [](double fontSize) {
        return inkBox(renderPass(design({textLayer("text", "HHH", fontSize, 0.0)}), 600, 600), Qt::white).height();
    };
    const int smallest = inkHeight(0.01); // 6 px -> 20 -> scale 1
    EXPECT_EQ(inkHeight(0.04), smallest); // 24 px -> scale 1
    const int largest = inkHeight(0.9);   // 540 px -> 300 -> scale 6
    EXPECT_EQ(inkHeight(0.5), largest);
    EXPECT_NEAR(double(largest) / smallest, 6.0, 0.5);
}

TEST(PhotoPassTest, PaidBadgeAndTimestampTexts) {
    const auto width = [](bool paid) {
        return inkBox(renderPass(design({textLayer("paid-badge", "", 0.1)}), 800, 600, paid), Qt::white).width();
    };
    EXPECT_GT(width(false), width(true) * 1.3); // "UNPAID" against "PAID"
    const QImage stamp = renderPass(design({textLayer("timestamp", "", 0.1)}), 1200, 600);
    EXPECT_GT(inkBox(stamp, Qt::white).width(), 300); // "12/14/2026 9:05 PM"
    EXPECT_EQ(countPixels(renderPass(design({textLayer("text", "", 0.1)}), 400, 400), QRect(0, 0, 400, 400), dark), 0);
}

TEST(PhotoPassTest, TinyRotationIsIgnoredAndLargerOnesTurnTheLayer) {
    PassLayer layer = textLayer("text", "ROTATE", 0.1);
    const QImage straight = renderPass(design({layer}), 600, 600);
    layer.rotation = 0.005;
    EXPECT_EQ(renderPass(design({layer}), 600, 600), straight);
    layer.rotation = 0.5;
    const QImage turned = renderPass(design({layer}), 600, 600);
    EXPECT_NE(turned, straight);
    EXPECT_GT(inkBox(turned, Qt::white).height(), inkBox(straight, Qt::white).height() + 40);
}

TEST(PhotoPassTest, BackgroundShapeAndImageLayers) {
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.png");
    solid(100, 50, Qt::blue).save(picture);
    const QString junk = dir.filePath("junk.png");
    QFile f(junk);
    f.open(QIODevice::WriteOnly);
    f.write("not a picture");
    f.close();

    PassLayer shape;
    shape.type = LayerType::shape;
    shape.color = 0x00FF0000; // alpha is not used: opaque red
    shape.x = 0.0, shape.y = 0.0, shape.width = 0.5, shape.height = 0.5;
    PassLayer image;
    image.type = LayerType::image;
    image.imagePath = picture;
    image.x = 0.5, image.y = 0.5, image.width = 0.5, image.height = 0.5;
    PassLayer broken = image;
    broken.imagePath = junk;
    PassLayer missing = image;
    missing.imagePath = dir.filePath("nope.png");

    PhotoPassConfig config = design({shape, image, broken, missing});
    config.backgroundColor = 0xFF00FF00;
    config.backgroundImagePath = junk;
    LogCapture log;
    const QImage pass = renderPass(config, 400, 400, false, {}, dir.path());
    EXPECT_TRUE(near(pass.pixelColor(100, 100), Qt::red));
    EXPECT_TRUE(near(pass.pixelColor(300, 210), Qt::green)); // above the fitted 200 x 100 picture
    EXPECT_TRUE(near(pass.pixelColor(300, 300), Qt::blue));
    EXPECT_TRUE(near(pass.pixelColor(300, 390), Qt::green));
    EXPECT_TRUE(log.contains("[PhotoPass] Failed to load background: "));
    EXPECT_TRUE(log.contains("[PhotoPass] Failed to load image layer: "));

    // A picture background is stretched over the whole pass.
    PhotoPassConfig backgroundOnly = design({});
    backgroundOnly.backgroundImagePath = picture;
    const QImage covered = renderPass(backgroundOnly, 400, 400, false, {}, dir.path());
    EXPECT_TRUE(near(covered.pixelColor(10, 390), Qt::blue));
    EXPECT_TRUE(near(covered.pixelColor(390, 10), Qt::blue));
    EXPECT_TRUE(near(renderPass(design({}), 400, 400).pixelColor(10, 390), Qt::white));
}

TEST(PhotoPassTest, AbsurdLayerValuesFromATemplateStayBounded) {
    PassLayer shape;
    shape.type = LayerType::shape;
    shape.color = 0xFF0000FF;
    shape.x = -1e15, shape.y = -0.5, shape.width = 1e12, shape.height = 1e12; // held at 4x the pass
    PassLayer qr = qrLayer("q", 0.0, 0.0, 1e9, 1e9);
    qr.cidWidth = -5;
    qr.cidFontSize = 1e12;
    PassLayer text = textLayer("text", "BIG", 1e12);
    const QImage pass = renderPass(design({shape, qr, text}), 300, 400, false, {{"q", {"ABC123", "t"}}});
    EXPECT_EQ(pass.size(), QSize(300, 400));
}

TEST(PhotoPassTest, GenerateNamesTheFileAfterTheFirstCode) {
    const PhotoPassConfig config = design({qrLayer("q", 0.1, 0.1, 0.8, 0.5)});
    const PhotoPassGroupData groups{{"q", {"ABC123", "abcdefghIJKLMN01"}}};
    const auto first = testing_support::await(PhotoPass::generate(config, {300, 300}, "EVT1", true, fourBySix(), groups));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(QRegularExpression("^photo-pass-ABC123-\\d{13}-\\w{6}\\.png$").match(QFileInfo(*first).fileName()).hasMatch());
    EXPECT_EQ(readAndRemove(first).size(), QSize(1200, 1800));

    const auto plain = testing_support::await(PhotoPass::generate(design({}), {300, 300}, "EVT1", false, fourBySix(), {}));
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(QFileInfo(*plain).fileName().startsWith("photo-pass-pass-"));
    QFile::remove(*plain);
}

TEST(PhotoPassTest, GenerateFailuresGiveNoFile) {
    // A temporary folder of our own, to see that a failure leaves nothing behind.
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    LogCapture log;
    // Unknown resolution, and a page under 40 pixels high.
    EXPECT_FALSE(testing_support::await(PhotoPass::generate(design({}), {0, 0}, "E", false, fourBySix(), {})).has_value());
    EXPECT_FALSE(testing_support::await(
                     PhotoPass::generate(design({}), {300, 300}, "E", false, PrintSize("tiny", "1", 50, 3), {}))
                     .has_value());
    EXPECT_EQ(log.lines().filter("[PhotoPass] Generation failed: ").size(), 2);
    EXPECT_FALSE(testing_support::await(CalibrationPrint::generate(-5, 100)).has_value());
    EXPECT_FALSE(testing_support::await(ConfirmationPrint::generate({}, "1", {0, 0}, fourBySix(), Printer{"P"})).has_value());
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A success writes exactly one file there.
    const auto ok = testing_support::await(CalibrationPrint::generate(300, 200));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(QFileInfo(*ok).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

TEST(PhotoPassTest, CaptionTurnsOnlyPastAHundredthOfARadian) {
    // A QR box too small for a code: only the caption is drawn, in the middle of the pass.
    PassLayer layer = qrLayer("q", 0.0, 0.0, 0.005, 0.005);
    layer.cidX = 0.25, layer.cidY = 0.45, layer.cidWidth = 0.5, layer.cidHeight = 0.1;
    const auto render = [&](double radians) {
        layer.cidRotation = radians;
        return renderPass(design({layer}), 800, 800, false, {{"q", {"ABC123", "t"}}});
    };
    const QImage straight = render(0);
    const QRect lying = inkBox(straight, Qt::white);
    EXPECT_GT(lying.width(), 2 * lying.height());
    EXPECT_EQ(render(0.01), straight);
    EXPECT_EQ(render(-0.01), straight);
    EXPECT_NE(render(0.011), straight);
    // A quarter turn stands the caption up, still centred in its box.
    const QRect standing = inkBox(render(M_PI / 2), Qt::white);
    EXPECT_GT(standing.height(), 2 * standing.width());
    EXPECT_NEAR(standing.center().x(), lying.center().x(), 6);
    EXPECT_NEAR(standing.center().y(), lying.center().y(), 6);
    EXPECT_NEAR(standing.height(), lying.width(), 6);
}

TEST(PhotoPassTest, TimestampIsMonthDayYearWithTwelveHourTime) {
    const struct {
        QDateTime at;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 14), QTime(21, 5)), "12/14/2026 9:05 PM"},
        {QDateTime(QDate(2026, 1, 2), QTime(0, 7)), "01/02/2026 12:07 AM"},
        {QDateTime(QDate(2026, 7, 4), QTime(12, 0)), "07/04/2026 12:00 PM"},
        {QDateTime(QDate(2026, 7, 4), QTime(9, 30, 59)), "07/04/2026 9:30 AM"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(photo_pass::timestampText(c.at), QString::fromLatin1(c.text));
    // The layer draws exactly that text for the time of printing.
    EXPECT_EQ(renderPass(design({textLayer("timestamp", "", 0.1)}), 1200, 600),
              renderPass(design({textLayer("text", "12/14/2026 9:05 PM", 0.1)}), 1200, 600));
}

// ------------------------------------------------------------------ pictures and files

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void makeFifo(const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }

// A file larger than any picture may be, without writing its bytes.
void makeSparse(const QString &path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

} // namespace

TEST(ImageFiles, OnlyBoundedRegularFilesAreRead) {
    QTemporaryDir dir;
    writeFile(dir.filePath("ok.png"), encode(solid(20, 10, Qt::blue)));
    makeFifo(dir.filePath("fifo.png"));
    makeSparse(dir.filePath("huge.png"), image_ops::kMaxImageFileBytes + 1);
    ASSERT_TRUE(QFile::link(dir.filePath("ok.png"), dir.filePath("link.png")));
    const struct {
        QString path;
        const char *error; // nullptr: decodes
    } cases[] = {
        {dir.filePath("ok.png"), nullptr},
        {dir.filePath("link.png"), nullptr},
        {dir.path(), "not a regular file"},
        {dir.filePath("fifo.png"), "not a regular file"}, // would wait for a writer for ever
        {"/dev/zero", "not a regular file"},               // would read for ever
        {dir.filePath("huge.png"), "exceeds the limit"},
        {dir.filePath("missing.png"), "No such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            const QImage image = image_ops::decodeFile(c.path);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(image.size(), QSize(20, 10));
        } catch (const image_ops::DecodeError &e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(PhotoPassFolder, LiesUnderHomeAndHoldsWhatResolvesInsideIt) {
    TempHome home;
    const QString folder = home.path() + "/.quillon/photopass";
    EXPECT_EQ(photoPassFolder(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder)); // looked up, not made
    EXPECT_EQ(ensurePhotoPassFolder(), folder);
    ASSERT_TRUE(QFileInfo(folder).isDir());

    writeFile(folder + "/bg-1.png", "x");
    writeFile(home.path() + "/.quillon/outside.png", "x");
    QDir().mkpath(folder + "-other");
    writeFile(folder + "-other/img.png", "x");
    ASSERT_TRUE(QFile::link(home.path() + "/.quillon/outside.png", folder + "/out-link.png"));
    ASSERT_TRUE(QFile::link(folder + "/bg-1.png", folder + "/in-link.png"));
    const QString inside = QFileInfo(folder + "/bg-1.png").canonicalFilePath();
    const struct {
        QString path;
        QString resolved;
    } cases[] = {
        {folder + "/bg-1.png", inside},
        {folder + "/in-link.png", inside},
        {folder + "/./bg-1.png", inside},
        {folder + "/../outside.png", ""},
        {folder + "/out-link.png", ""},
        {folder + "-other/img.png", ""}, // shares the folder's name as a prefix only
        {folder, ""},
        {folder + "/missing.png", ""},
        {"/dev/zero", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolveInPhotoPassFolder(c.path), c.resolved) << c.path.toStdString();

    // Without HOME the profile folder, then the working folder.
    const QByteArray oldProfile = qgetenv("USERPROFILE");
    qunsetenv("HOME");
    qputenv("USERPROFILE", "/profiles/ann");
    EXPECT_EQ(photoPassFolder(), "/profiles/ann/.quillon/photopass");
    qunsetenv("USERPROFILE");
    EXPECT_EQ(photoPassFolder(), "./.quillon/photopass");
    if (!oldProfile.isEmpty())
        qputenv("USERPROFILE", oldProfile);
}

TEST(PhotoPassTest, PicturesAreReadOnlyFromInsideThePhotoPassFolder) {
    TempHome home;
    const QString folder = ensurePhotoPassFolder();
    const QString quillon = home.path() + "/.quillon";
    const QByteArray blue = encode(solid(40, 40, Qt::blue));
    writeFile(folder + "/img-1.png", blue);
    writeFile(quillon + "/elsewhere.png", blue);
    ASSERT_TRUE(QFile::link(quillon + "/elsewhere.png", folder + "/link.png"));
    ASSERT_TRUE(QFile::link("/dev/zero", folder + "/zero.png"));
    makeFifo(folder + "/fifo.png");
    makeSparse(folder + "/huge.png", image_ops::kMaxImageFileBytes + 1);

    const struct {
        QString path;
        bool drawn;
        QString error; // logged after "Failed to load ...: "; empty: nothing logged
    } cases[] = {
        {folder + "/img-1.png", true, ""},
        {quillon + "/elsewhere.png", false, "lies outside the photo pass folder"},
        {folder + "/../elsewhere.png", false, "lies outside the photo pass folder"},
        {folder + "/link.png", false, "lies outside the photo pass folder"},
        {folder + "/zero.png", false, "lies outside the photo pass folder"},
        {"/dev/zero", false, "lies outside the photo pass folder"},
        {folder + "/fifo.png", false, "not a regular file"},
        {folder + "/huge.png", false, "exceeds the limit"},
        {folder + "/missing.png", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        PhotoPassConfig withBackground = design({});
        withBackground.backgroundImagePath = c.path;
        PassLayer picture;
        picture.type = LayerType::image;
        picture.imagePath = c.path;
        picture.x = 0, picture.y = 0, picture.width = 1, picture.height = 1;
        const struct {
            PhotoPassConfig config;
            const char *logged;
        } uses[] = {{withBackground, "[PhotoPass] Failed to load background: "},
                    {design({picture}), "[PhotoPass] Failed to load image layer: "}};
        for (const auto &use : uses) {
            LogCapture log;
            const QImage pass = renderPass(use.config, 100, 100, false, {}, folder);
            EXPECT_TRUE(near(pass.pixelColor(50, 50), c.drawn ? QColor(Qt::blue) : QColor(Qt::white))) << use.logged;
            const QStringList failures = log.lines().filter(use.logged);
            if (c.error.isEmpty()) {
                EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
            } else {
                ASSERT_EQ(failures.size(), 1) << use.logged;
                EXPECT_TRUE(failures.front().contains(c.error)) << failures.front().toStdString();
            }
        }
    }

    // generate() reads from the photo pass folder of the running user.
    const PrintSize square("1x1", "9", 25.4, 25.4);
    for (const auto &[path, colour] : {std::pair{folder + "/img-1.png", QColor(Qt::blue)},
                                       std::pair{quillon + "/elsewhere.png", QColor(Qt::white)}}) {
        PhotoPassConfig config = design({});
        config.backgroundImagePath = path;
        const QImage pass = readAndRemove(testing_support::await(
            PhotoPass::generate(config, {100, 100}, "E", false, square, {})));
        ASSERT_EQ(pass.size(), QSize(100, 100));
        EXPECT_TRUE(near(pass.pixelColor(50, 50), colour)) << path.toStdString();
    }
}

TEST(GeneratedPrints, PrintsMadeInTheSameMillisecondGetTheirOwnFiles) {
    ManualClock clock; // time stands still: both files of a pair carry the same millisecond
    const struct {
        const char *pattern;
        std::function<std::optional<QString>()> generate;
    } cases[] = {
        {R"(^confirmation-print-1700000000000-\w{6}\.png$)",
         [] {
             return testing_support::await(
                 ConfirmationPrint::generate(sizes(false), "1", {100, 100}, fourBySix(), Printer{"DNP DS620"}));
         }},
        {R"(^calibration-400x600-1700000000000-\w{6}\.png$)",
         [] { return testing_support::await(CalibrationPrint::generate(600, 400)); }},
        {R"(^photo-pass-pass-1700000000000-\w{6}\.png$)",
         [] {
             return testing_support::await(PhotoPass::generate(design({}), {100, 100}, "E", false, fourBySix(), {}));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::optional<QString> first = c.generate();
        const std::optional<QString> second = c.generate();
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);
        for (const QString &path : {*first, *second}) {
            EXPECT_TRUE(QRegularExpression(c.pattern).match(QFileInfo(path).fileName()).hasMatch())
                << path.toStdString();
            EXPECT_EQ(readAndRemove(path).size(), QSize(400, 600)) << path.toStdString();
        }
    }
}
