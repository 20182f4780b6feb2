// The image steps on small synthetic pictures: geometry by pixel probes, log texts, error
// texts for bad input, the decode bound and EXIF orientation, and QR content read back
// with zbar.
#include "imaging/calibration_print.h"
#include "imaging/confirmation_print.h"
#include "imaging/image_ops.h"
#include "imaging/image_steps.h"
#include "imaging/photo_pass.h"
#include "platform/png_writer.h"

#include "image_test_util.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>

#include <png.h>
#include <zlib.h>

using namespace image_steps;
using namespace image_test;

namespace {

bool isPng(const QByteArray &bytes) { return bytes.startsWith("\x89PNG\r\n\x1a\n"); }

QColor at(const QImage &image, int x, int y) { return image.pixelColor(x, y); }

// First pixel from `start` on, in steps of `step`, whose colour is nearer `to` than `from`;
// its x (a step along a row) or y (down a column).
int firstNearer(const QImage &image, QPoint start, QPoint step, QColor from, QColor to) {
    for (QPoint p = start; image.rect().contains(p); p += step) {
        const QColor c = image.pixelColor(p);
        const auto dist = [&](QColor k) {
            return std::abs(c.red() - k.red()) + std::abs(c.green() - k.green()) + std::abs(c.blue() - k.blue());
        };
        if (dist(to) < dist(from))
            return step.x() ? p.x() : p.y();
    }
    return -1;
}

// First column of a row, from the left, whose colour is nearer `to` than `from`.
int boundary(const QImage &image, int y, QColor from, QColor to) { return firstNearer(image, {0, y}, {1, 0}, from, to); }
// First row of a column, from the top.
int boundaryDown(const QImage &image, int x, QColor from, QColor to) {
    return firstNearer(image, {x, 0}, {0, 1}, from, to);
}

} // namespace

// ------------------------------------------------------------------ quarter turn

TEST(ImageSteps, QuarterTurnMapsEveryPixelClockwise) {
    QImage in(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            in.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 7));
    const QImage out = decodeBytes(rotateImage90Impl(encode(in)));
    ASSERT_EQ(out.size(), QSize(2, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(out.pixel(x, y) | 0xFF000000, in.pixel(y, 2 - 1 - x) | 0xFF000000) << x << "," << y;
}

// ------------------------------------------------ EXIF orientation: turned once, when first decoded

TEST(ImageSteps, ReadersTakeAHundredMegapixelPhotoFromTheStart) {
    // One value for every reader on every thread: in place once the application object
    // exists, before any decode, so no worker ever writes it while another reads it.
    EXPECT_GE(QImageReader::allocationLimit(), image_ops::kImageAllocationLimitMiB);
    EXPECT_GE(qint64(image_ops::kImageAllocationLimitMiB) * 1024 * 1024, image_ops::kMaxDecodedPixels * 4);
}

TEST(ImageSteps, FirstDecodeTurnsPhotoUprightByExifAndLaterStepsKeepIt) {
    const QColor R(255, 0, 0), G(0, 255, 0), B(0, 0, 255), Y(255, 255, 0);
    const QByteArray jpeg = encode(quadrants(40, 20, R, G, B, Y), "JPEG", 100);
    struct Case {
        int orientation;
        QSize size;
        QColor tl, tr, bl, br;
    } cases[] = {
        {1, {40, 20}, R, G, B, Y}, {2, {40, 20}, G, R, Y, B}, {3, {40, 20}, Y, B, G, R},
        {4, {40, 20}, B, Y, R, G}, {5, {20, 40}, R, B, G, Y}, {6, {20, 40}, B, R, Y, G},
        {7, {20, 40}, Y, G, B, R}, {8, {20, 40}, G, Y, R, B},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const QByteArray png = convertToPngImpl(withExifOrientation(jpeg, quint16(c.orientation)));
        const QImage out = decodeBytes(png);
        ASSERT_EQ(out.size(), c.size);
        const int w = out.width(), h = out.height();
        EXPECT_TRUE(near(at(out, 3, 3), c.tl, 40));
        EXPECT_TRUE(near(at(out, w - 4, 3), c.tr, 40));
        EXPECT_TRUE(near(at(out, 3, h - 4), c.bl, 40));
        EXPECT_TRUE(near(at(out, w - 4, h - 4), c.br, 40));
        // Our own output carries no orientation: another step does not turn it again.
        EXPECT_EQ(decodeBytes(convertToPngImpl(png)).size(), c.size);
    }
}

TEST(ImageSteps, QuarterTurnOfAnExifRotatedPhotoStartsFromUprightPixels) {
    // Orientation 6 stored 40x20 is upright 20x40; one more quarter turn gives 40x20.
    const QByteArray jpeg = withExifOrientation(encode(quadrants(40, 20), "JPEG", 100), 6);
    EXPECT_EQ(decodeBytes(rotateImage90Impl(jpeg)).size(), QSize(40, 20));
}

// ------------------------------------------------------------------ strip doubling

TEST(ImageSteps, StripDoublingGeometry) {
    struct Case {
        int w, h;
        bool vertical;
        double aspect;
        QSize expected;
        // probes: output x, y and which quadrant of which copy it shows
        int px, py;
        QColor colour;
    } cases[] = {
        // Already the target ratio: nothing cut (right copy's top-left shows at x = 60).
        {60, 180, false, 2.0 / 3.0, {120, 180}, 62, 2, Qt::red},
        // Too wide: 150 x 100 cut out of 200 x 100 at x = 25.
        {100, 100, false, 1.5, {150, 100}, 0, 0, Qt::red},
        {100, 100, false, 1.5, {150, 100}, 30, 0, Qt::green},
        {100, 100, false, 1.5, {150, 100}, 80, 0, Qt::red},
        // Too tall: 100 x 100 out of 100 x 120 at y = 10.
        {100, 60, true, 1.0, {100, 100}, 2, 0, Qt::red},
        {100, 60, true, 1.0, {100, 100}, 2, 22, Qt::blue},
        {100, 60, true, 1.0, {100, 100}, 2, 52, Qt::red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " vertical " << c.vertical << " probe " << c.px << "," << c.py);
        const QImage out = decodeBytes(doubleThenCenterCropImpl({encode(quadrants(c.w, c.h)), c.vertical, c.aspect}));
        ASSERT_EQ(out.size(), c.expected);
        EXPECT_TRUE(near(at(out, c.px, c.py), c.colour));
    }
}

TEST(ImageSteps, StripDoublingRefusesANonPositiveAspect) {
    EXPECT_THROW(doubleThenCenterCropImpl({encode(solid(10, 10, Qt::red)), false, 0.0}), AppError);
}

// ------------------------------------------------------------------ auto-centre

TEST(ImageSteps, AutoCenterDecisionsAndLogTexts) {
    struct Case {
        QSize image, canvas;
        bool givesBytes;
        QString log;
        QSize outSize;
    } cases[] = {
        {{1800, 1200}, {1200, 1800}, false, "Auto-center skipped: image matches canvas exactly", {}},
        {{900, 900}, {1000, 1000}, false,
         QString::fromUtf8("Skipping auto-center: diff too small (10.0%/10.0%) — letting printer handle bleed"), {}},
        {{899, 900}, {1000, 1000}, true, "Auto-centering: image 899x900 -> canvas 1000x1000 (diff: 10.1%/10.0%), offset (50, 50)", {1000, 1000}},
        {{400, 600}, {1200, 1800}, true, "Auto-centering: image 400x600 -> canvas 1200x1800 (diff: 66.7%/66.7%), offset (400, 600)", {1200, 1800}},
        {{300, 400}, {120, 180}, true,
         "Auto-centering: image 300x400 -> canvas 120x180 (diff: 150.0%/122.2%), scaled down to 120x160, offset (0, 10)", {120, 180}},
        // A landscape image turns a portrait canvas.
        {{200, 100}, {120, 180}, true,
         "Auto-centering: image 200x100 -> canvas 180x120 (diff: 11.1%/16.7%), scaled down to 180x90, offset (0, 15)", {180, 120}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        const AutoCenterResult r = autoCenterImpl({encode(solid(c.image.width(), c.image.height(), Qt::blue)),
                                                   c.canvas.width(), c.canvas.height()});
        EXPECT_EQ(r.log, c.log);
        ASSERT_EQ(r.imageBytes.has_value(), c.givesBytes);
        if (c.givesBytes) {
            EXPECT_EQ(decodeBytes(*r.imageBytes).size(), c.outSize);
        }
    }
}

TEST(ImageSteps, AutoCenterPlacesThePictureOnWhite) {
    const AutoCenterResult small = autoCenterImpl({encode(solid(400, 600, Qt::blue)), 1200, 1800});
    const QImage out = decodeBytes(*small.imageBytes);
    EXPECT_TRUE(near(at(out, 399, 599), Qt::white));
    EXPECT_TRUE(near(at(out, 400, 600), Qt::blue));
    EXPECT_TRUE(near(at(out, 799, 1199), Qt::blue));
    EXPECT_TRUE(near(at(out, 800, 1200), Qt::white));

    const QImage scaled = decodeBytes(*autoCenterImpl({encode(solid(300, 400, Qt::blue)), 120, 180}).imageBytes);
    EXPECT_TRUE(near(at(scaled, 60, 5), Qt::white));
    EXPECT_TRUE(near(at(scaled, 60, 90), Qt::blue));
    EXPECT_TRUE(near(at(scaled, 60, 175), Qt::white));
}

TEST(ImageSteps, AutoCenterNeverFails) {
    EXPECT_EQ(autoCenterImpl({QByteArray("not an image"), 100, 100}).log, "Auto-center skipped: failed to decode image");
    const AutoCenterResult zero = autoCenterImpl({encode(solid(10, 10, Qt::red)), 0, 0});
    EXPECT_FALSE(zero.imageBytes.has_value());
    EXPECT_TRUE(zero.log.startsWith("Auto-center skipped"));
}

// ------------------------------------------------------------------ bleed

TEST(ImageSteps, BleedShrinksOrEnlargesByTheRightFactor) {
    // 100 x 150 mm at 1 pixel per mm: offsets in mm are offsets in pixels.
    const QByteArray in = encode(quadrants(100, 150));
    struct Case {
        double bh, bv, ox, oy;
        int redGreenBoundary; // first green column on row 10
        int redBlueBoundary;  // first blue row in column 10
        QPoint white;         // a pixel that must be white (or -1)
    } cases[] = {
        // -2/-2: shrink by 0.96 to 96x144 at (2, 3), white around.
        {-2, -2, 0, 0, 50, 75, {1, 1}},
        // +2/+2: enlarge by 1.04 to 104x156, crop at (2, 3): the middle stays in the middle.
        {2, 2, 0, 0, 50, 75, {-1, -1}},
        // -2/0 counts as enlarging with factor 1: unchanged.
        {-2, 0, 0, 0, 50, 75, {-1, -1}},
        // Offsets beyond the 2-pixel (across) and 3-pixel (down) enlargement margins are
        // held at them; positive moves the picture right and down.
        {2, 2, 10, 0, 52, 75, {-1, -1}},
        {2, 2, -10, 0, 48, 75, {-1, -1}},
        {2, 2, 0, 2, 50, 77, {-1, -1}},
        {2, 2, 0, 10, 50, 78, {-1, -1}},
        {2, 2, 0, -10, 50, 72, {-1, -1}},
        {2, 2, 10, -10, 52, 72, {-1, -1}},
        // Shrinking with offsets beyond the margin: drawn at x 4 or y 6 / y 0.
        {-2, -2, 10, 0, 52, 75, {3, 75}},
        {-2, -2, 0, 10, 50, 78, {50, 5}},
        {-2, -2, 0, -10, 50, 72, {50, 144}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bh << "/" << c.bv << " offset " << c.ox << "," << c.oy);
        const QImage out = decodeBytes(applyBleedImpl({in, 100, 150, c.bh, c.bv, c.ox, c.oy}));
        ASSERT_EQ(out.size(), QSize(100, 150));
        EXPECT_NEAR(boundary(out, 10, Qt::red, Qt::green), c.redGreenBoundary, 1);
        EXPECT_NEAR(boundaryDown(out, 10, Qt::red, Qt::blue), c.redBlueBoundary, 1);
        if (c.white.x() >= 0) {
            EXPECT_TRUE(near(at(out, c.white.x(), c.white.y()), Qt::white));
        }
        else
            EXPECT_TRUE(near(at(out, 0, 0), Qt::red));
    }
    // Each offset counts in millimetres of its own axis: on a 100 x 75 mm print the picture
    // has 2 pixels per mm down, so 5 mm down moves it 10 pixels (f = 95 / 75, margin 20).
    const QImage tall = decodeBytes(applyBleedImpl({in, 100, 75, 0, 10, 0, 5}));
    EXPECT_NEAR(boundaryDown(tall, 10, Qt::red, Qt::blue), 95 - 10, 1);
}

// A bleed keeps only the middle of its enlargement and resamples only that: the part must
// be exactly those pixels of the whole resize, wherever it lies, also with alpha.
TEST(ImageSteps, CubicResizeOfAPartIsThatPartOfTheWholeResize) {
    const QImage photo = sample_photo::wavyPhoto(300, 200, 11);
    QImage translucent = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(translucent.scanLine(y));
        for (int x = 0; x < translucent.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), (x * 5 + y) % 256);
    }
    const struct {
        const char *what;
        const QImage &image;
        QSize size;
        QRect part;
    } cases[] = {
        {"enlarged, the middle", photo, {312, 208}, {6, 4, 300, 200}},
        {"enlarged, the far corner", photo, {312, 208}, {200, 100, 112, 108}},
        {"enlarged, the whole", photo, {312, 208}, {0, 0, 312, 208}},
        {"shrunk", photo, {150, 100}, {10, 20, 50, 40}},
        {"same size", photo, {300, 200}, {5, 5, 100, 100}},
        {"a part past the edge is cut there", photo, {312, 208}, {300, 200, 50, 50}},
        {"alpha", translucent, {320, 190}, {7, 3, 280, 180}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage whole = image_ops::resizeCubic(c.image, c.size.width(), c.size.height());
        const QImage part = image_ops::resizeCubicPart(c.image, c.size.width(), c.size.height(), c.part);
        const QImage expected = whole.copy(c.part.intersected(whole.rect()));
        ASSERT_EQ(part.size(), expected.size());
        ASSERT_EQ(part.format(), expected.format());
        int differing = 0;
        for (int y = 0; y < part.height(); ++y)
            differing += std::memcmp(part.constScanLine(y), expected.constScanLine(y), size_t(part.width()) * 4) != 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST(ImageSteps, BleedRefusesAPrintSizeOfZero) {
    EXPECT_THROW(applyBleedImpl({encode(solid(10, 10, Qt::red)), 0, 150, 2, 2, 0, 0}), AppError);
    EXPECT_THROW(applyBleedImpl({encode(solid(10, 10, Qt::red)), 100, 150, -60, -60, 0, 0}), AppError);
}

// ------------------------------------------------------------------ pixel adjustment

TEST(ImageSteps, PixelAdjustmentZoomsShrinksAndShifts) {
    const QByteArray in = encode(quadrants(120, 180));
    struct Case {
        int s, ox, oy;
        QPoint white, red;
    } cases[] = {
        {10, 0, 0, {-1, -1}, {0, 0}},  // 140x200 at (-10, -10): no white edge
        {-10, 0, 0, {9, 9}, {12, 12}}, // 100x160 at (10, 10)
        {0, 5, 7, {4, 6}, {6, 8}},     // shifted right and down
        {0, -5, 0, {117, 10}, {0, 0}}, // shifted left: white on the right
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " x " << c.ox << " y " << c.oy);
        const QImage out = decodeBytes(applySimpleAdjustmentImpl({in, c.s, c.ox, c.oy}));
        ASSERT_EQ(out.size(), QSize(120, 180));
        if (c.white.x() >= 0) {
            EXPECT_TRUE(near(at(out, c.white.x(), c.white.y()), Qt::white));
        }
        EXPECT_TRUE(near(at(out, c.red.x(), c.red.y()), Qt::red));
        EXPECT_NEAR(boundary(out, 60, Qt::red, Qt::green), 60 + c.ox, 1);
    }
}

TEST(ImageSteps, PixelAdjustmentThatLeavesNoPictureReturnsTheInputBytes) {
    const QByteArray jpeg = encode(quadrants(120, 180), "JPEG");
    EXPECT_EQ(applySimpleAdjustmentImpl({jpeg, -60, 0, 0}), jpeg);
    EXPECT_EQ(applySimpleAdjustmentImpl({jpeg, -100, 3, 3}), jpeg);
}

// ------------------------------------------------------------------ QR overlay

TEST(ImageSteps, QrOverlayAnchorsAndFreePositions) {
    const auto rect = [](const QString &anchor, std::optional<double> x = {}, std::optional<double> y = {}) {
        QrCompositeParams p;
        p.anchor = anchor;
        p.freeX = x;
        p.freeY = y;
        const auto rects = qrCodeRects(1200, 1800, p);
        return rects.size() == 1 ? rects[0] : QrRect{-1, -1, -1, -1};
    };
    EXPECT_EQ(rect("bottomRight"), (QrRect{1008, 1608, 156, 156}));
    EXPECT_EQ(rect("topLeft"), (QrRect{36, 36, 156, 156}));
    EXPECT_EQ(rect("topRight"), (QrRect{1008, 36, 156, 156}));
    EXPECT_EQ(rect("bottomLeft"), (QrRect{36, 1608, 156, 156}));
    EXPECT_EQ(rect("middle"), (QrRect{1008, 1608, 156, 156}));
    EXPECT_EQ(rect("topLeft", 0.5, 0.5), (QrRect{600, 900, 156, 156}));
    EXPECT_EQ(rect("topLeft", 0.99, 1.5), (QrRect{1044, 1644, 156, 156})); // held inside
    EXPECT_EQ(rect("topLeft", -0.2, 0.0), (QrRect{0, 0, 156, 156}));
    EXPECT_EQ(rect("topLeft", 0.5), (QrRect{36, 36, 156, 156})); // x alone: anchored

    QrCompositeParams strip;
    strip.stripLayout = "horizontal";
    const auto halves = qrCodeRects(1200, 1800, strip);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0], (QrRect{600 - 78 - 18, 1800 - 78 - 18, 78, 78}));
    EXPECT_EQ(halves[1], (QrRect{1200 - 78 - 18, 1800 - 78 - 18, 78, 78}));
    strip.stripLayout = "vertical";
    const auto stacked = qrCodeRects(1200, 1800, strip);
    ASSERT_EQ(stacked.size(), 2u);
    EXPECT_EQ(stacked[0], (QrRect{1200 - 117 - 27, 900 - 117 - 27, 117, 117}));
    EXPECT_EQ(stacked[1], (QrRect{1200 - 117 - 27, 1800 - 117 - 27, 117, 117}));
    // A stored placement carries over whole.
    QrPlacement placement;
    placement.anchor = "topRight";
    placement.sizeFraction = 0.2;
    placement.marginFraction = 0.05;
    const auto fromPlacement = qrCodeRects(1200, 1800, QrCompositeParams::fromPlacement({}, "x", placement));
    EXPECT_EQ(fromPlacement[0], (QrRect{1200 - 240 - 60, 60, 240, 240}));
    placement.x = 0.25;
    placement.y = 0.5;
    EXPECT_EQ(qrCodeRects(1200, 1800, QrCompositeParams::fromPlacement({}, "x", placement))[0], (QrRect{300, 900, 240, 240}));
    // The smallest code is 32 pixels.
    QrCompositeParams tiny;
    tiny.sizeFraction = 0.01;
    EXPECT_EQ(qrCodeRects(100, 100, tiny)[0].width, 32);
}

TEST(ImageSteps, QrOverlayDrawsOneReadableCodeInItsSquare) {
    const QString link = "https://share.quillon.app/EVT-1/abc123";
    QrCompositeParams p;
    p.imageBytes = encode(solid(1200, 1800, Qt::white), "JPEG");
    p.qrText = link;
    const QImage out = decodeBytes(compositeQrImpl(p));
    ASSERT_EQ(out.size(), QSize(1200, 1800));
    int inside = 0, outside = 0;
    for (int y = 0; y < 1800; y += 2)
        for (int x = 0; x < 1200; x += 2)
            if (qGray(out.pixel(x, y)) < 128)
                ++(x >= 1008 && x < 1164 && y >= 1608 && y < 1764 ? inside : outside);
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(decodeQr(encode(out)), QStringList{link});
}

TEST(ImageSteps, QrOverlayOnAStripPutsOneCodeInEachHalf) {
    QrCompositeParams p;
    p.imageBytes = encode(solid(1200, 1800, Qt::white));
    p.qrText = "https://share.quillon.app/EVT-1";
    p.stripLayout = "horizontal";
    const QImage out = decodeBytes(compositeQrImpl(p));
    EXPECT_EQ(decodeQr(encode(out)), (QStringList{p.qrText, p.qrText}));
    EXPECT_EQ(decodeQr(encode(out.copy(0, 0, 600, 1800))), QStringList{p.qrText});
    EXPECT_EQ(decodeQr(encode(out.copy(600, 0, 600, 1800))), QStringList{p.qrText});
}

TEST(ImageSteps, QrOverlayOnATinyRegionDrawsNothingButReencodes) {
    QrCompositeParams p;
    p.imageBytes = encode(solid(31, 200, Qt::red), "JPEG");
    p.qrText = "x";
    const QByteArray out = compositeQrImpl(p);
    EXPECT_TRUE(isPng(out));
    EXPECT_EQ(decodeBytes(out).size(), QSize(31, 200));
    EXPECT_TRUE(qrCodeRects(31, 200, p).empty());
}

// ------------------------------------------------------------------ renderQrCode

TEST(ImageSteps, RenderQrCodeIsAlwaysExactlyTheAskedSize) {
    for (int size : {1, 10, 23, 92, 100, 157, 333}) {
        const QImage code = renderQrCode("hello", size, "M");
        EXPECT_EQ(code.size(), QSize(size, size)) << size;
    }
    // 21 modules + 2 quiet = 23 cells; 92 = 4 px per cell: the corner cell is white and the
    // finder pattern starts one cell in.
    const QImage exact = renderQrCode("hello", 92, "M");
    EXPECT_EQ(exact.pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(exact.pixelColor(4, 4), QColor(Qt::black));
    EXPECT_EQ(exact.pixelColor(7, 7), QColor(Qt::black));
}

TEST(ImageSteps, RenderQrCodeLevelsAndContent) {
    const QString text = "URL:https://share.quillon.app/EVT-ABC123?token=abcdefghijklmnop&paid";
    QImage low = renderQrCode(text, 400, "L");
    QImage high = renderQrCode(text, 400, "H");
    EXPECT_NE(low, high);
    EXPECT_EQ(renderQrCode(text, 400, "M"), renderQrCode(text, 400, "something else"));
    for (const QImage &code : {low, high}) {
        QImage padded(480, 480, QImage::Format_RGB32);
        padded.fill(Qt::white);
        QPainter(&padded).drawImage(40, 40, code);
        EXPECT_EQ(decodeQr(encode(padded)), QStringList{text});
    }
    EXPECT_THROW(renderQrCode(QString(3000, 'x'), 400, "H"), std::runtime_error);
}

// ------------------------------------------------------------------ bad input

TEST(ImageSteps, BadInputGivesEachStepsErrorText) {
    const QByteArray jpeg = encode(quadrants(200, 200), "JPEG", 90);
    const QByteArray png = encode(quadrants(200, 200));
    const struct {
        const char *name;
        QByteArray bytes;
    } inputs[] = {
        {"not an image", QByteArray("this is not an image at all")},
        {"empty", QByteArray()},
        {"truncated JPEG", jpeg.left(jpeg.size() / 2)},
        {"truncated PNG", png.left(png.size() / 2)},
        {"JPEG header of 200 megapixels", withJpegFrameSize(jpeg, 20000, 10000)},
        {"PNG header of 200 megapixels", withPngSize(png, 20000, 10000)},
    };
    const struct {
        const char *text;
        std::function<void(const QByteArray &)> run;
    } steps[] = {
        {kRotateDecodeError, [](const QByteArray &b) { rotateImage90Impl(b); }},
        {kDoubleDecodeError, [](const QByteArray &b) { doubleThenCenterCropImpl({b, false, 1.0}); }},
        {kBleedDecodeError, [](const QByteArray &b) { applyBleedImpl({b, 100, 150, 2, 2, 0, 0}); }},
        {kAdjustDecodeError, [](const QByteArray &b) { applySimpleAdjustmentImpl({b, 5, 0, 0}); }},
        {kPngDecodeError, [](const QByteArray &b) { convertToPngImpl(b); }},
        {kQrDecodeError, [](const QByteArray &b) {
             QrCompositeParams p;
             p.imageBytes = b;
             p.qrText = QStringLiteral("x");
             compositeQrImpl(p);
         }},
    };
    for (const auto &input : inputs) {
        for (const auto &step : steps) {
            SCOPED_TRACE(testing::Message() << input.name << " / " << step.text);
            try {
                step.run(input.bytes);
                ADD_FAILURE() << "no error";
            } catch (const AppError &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(step.text));
            }
        }
        EXPECT_EQ(autoCenterImpl({input.bytes, 100, 100}).log, "Auto-center skipped: failed to decode image") << input.name;
    }
    // The untouched files decode, so the failures above are the damage, not the fixture.
    EXPECT_NO_THROW(convertToPngImpl(jpeg));
    EXPECT_NO_THROW(convertToPngImpl(png));
}

TEST(ImageSteps, GreyscaleAndProgressiveJpegsDecodeAndTruncationIsCaught) {
    QImage grey(64, 48, QImage::Format_Grayscale8);
    grey.fill(90);
    const QImage greyOut = decodeBytes(convertToPngImpl(encode(grey, "JPEG", 95)));
    ASSERT_EQ(greyOut.size(), QSize(64, 48));
    EXPECT_TRUE(near(greyOut.pixelColor(10, 10), QColor(90, 90, 90), 4));

    QByteArray progressive;
    QBuffer buffer(&progressive);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    ASSERT_TRUE(writer.write(quadrants(256, 256)));
    buffer.close();
    EXPECT_EQ(decodeBytes(convertToPngImpl(progressive)).size(), QSize(256, 256));
    EXPECT_THROW(convertToPngImpl(progressive.left(progressive.size() * 2 / 3)), AppError);
}

// ------------------------------------------------------------------ background jobs

TEST(ImageSteps, BackgroundJobsReturnBytesAndRaiseFailuresAtTheWait) {
    const QByteArray png = testing_support::await(rotateImage90(encode(solid(4, 2, Qt::red))));
    EXPECT_EQ(decodeBytes(png).size(), QSize(2, 4));
    const auto [value, error] = awaitOutcome(convertToPng(QByteArray("junk")));
    EXPECT_FALSE(value.has_value());
    EXPECT_EQ(error, kPngDecodeError);
    const AutoCenterResult r = testing_support::await(autoCenter({encode(solid(400, 600, Qt::blue)), 1200, 1800}));
    EXPECT_TRUE(r.imageBytes.has_value());
}

// ------------------------------------------------------------------ PNG encoding

namespace {

// What a PNG's encoder chose: libpng reads the header and the whole image (signature,
// CRCs, stream), the row filters and the deflate level come from the raw zlib stream.
struct PngChoices {
    int width = 0, height = 0, channels = 0;
    std::vector<int> rowFilters; // the filter type byte of each row
    int zlibLevelFlag = -1;      // FLEVEL of the zlib header: 2 is what level 6 writes
    std::string error;
};

struct PngSource {
    const QByteArray *bytes;
    qsizetype at;
};

void readFromBuffer(png_structp png, png_bytep out, png_size_t length) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (source->at + qsizetype(length) > source->bytes->size())
        png_error(png, "read past the end");
    std::memcpy(out, source->bytes->constData() + source->at, length);
    source->at += qsizetype(length);
}

// libpng may longjmp out of here: only plain data lives in this frame.
bool readWithLibpng(const QByteArray &bytes, int *width, int *height, int *channels, size_t *rowBytes,
                    std::vector<unsigned char> *pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource source{&bytes, 0};
    png_set_read_fn(png, &source, readFromBuffer);
    png_read_info(png, info);
    *width = int(png_get_image_width(png, info));
    *height = int(png_get_image_height(png, info));
    *channels = png_get_channels(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    pixels->resize(*rowBytes * size_t(*height)); // the vector lives in the caller's frame
    for (int y = 0; y < *height; ++y)
        png_read_row(png, pixels->data() + size_t(y) * *rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

PngChoices pngChoices(const QByteArray &bytes) {
    PngChoices c;
    size_t rowBytes = 0;
    std::vector<unsigned char> pixels;
    if (!readWithLibpng(bytes, &c.width, &c.height, &c.channels, &rowBytes, &pixels)) {
        c.error = "libpng cannot read it";
        return c;
    }
    QByteArray stream;
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
        const qsizetype length = qsizetype((quint32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        if (bytes.mid(at + 4, 4) == "IDAT")
            stream += bytes.mid(at + 8, length);
        at += 12 + length;
    }
    if (stream.size() < 2) {
        c.error = "no image data";
        return c;
    }
    c.zlibLevelFlag = uchar(stream[1]) >> 6;
    std::vector<unsigned char> raw((rowBytes + 1) * size_t(c.height));
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())) != Z_OK ||
        rawSize != raw.size()) {
        c.error = "zlib stream does not hold the rows";
        return c;
    }
    for (int y = 0; y < c.height; ++y)
        c.rowFilters.push_back(raw[size_t(y) * (rowBytes + 1)]);
    return c;
}

} // namespace

TEST(ImageSteps, EveryPngIsPaethFilteredAtDeflateLevelSix) {
    const QByteArray photo = encode(quadrants(120, 90), "JPEG", 90);
    QImage translucent = solid(30, 20, Qt::red).convertToFormat(QImage::Format_ARGB32);
    translucent.fill(QColor(0, 0, 255, 100));
    const struct {
        const char *what;
        std::function<QByteArray()> make;
        QSize size;
        int channels;
    } outputs[] = {
        {"quarter turn", [&] { return rotateImage90Impl(photo); }, {90, 120}, 3},
        {"strip doubling", [&] { return doubleThenCenterCropImpl({photo, false, 1.5}); }, {135, 90}, 3},
        {"auto-centre", [&] { return *autoCenterImpl({photo, 200, 200}).imageBytes; }, {200, 200}, 3},
        {"bleed", [&] { return applyBleedImpl({photo, 100, 75, 2, 2, 1, 1}); }, {120, 90}, 3},
        {"pixel adjustment", [&] { return applySimpleAdjustmentImpl({photo, 5, 1, 1}); }, {120, 90}, 3},
        {"PNG conversion", [&] { return convertToPngImpl(photo); }, {120, 90}, 3},
        {"QR overlay", [&] { return compositeQrImpl(QrCompositeParams::fromPlacement(photo, "https://example.org", {})); }, {120, 90}, 3},
        {"calibration sheet", [] { return calibration_print::render(200, 150); }, {200, 150}, 3},
        {"confirmation page",
         [] { return confirmation_print::render({"P", 300, 200, {"4x6"}, {}, "1", QDateTime::currentDateTime()}); },
         {300, 200}, 3},
        {"photo pass",
         [] {
             PhotoPassParams params;
             params.width = 120, params.height = 160;
             return photo_pass::render(params);
         },
         {120, 160}, 3},
        {"picture with alpha", [&] { return png_writer::encodePng(translucent); }, {30, 20}, 4},
    };
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.what);
        const PngChoices c = pngChoices(o.make());
        ASSERT_EQ(c.error, "");
        EXPECT_EQ(QSize(c.width, c.height), o.size);
        EXPECT_EQ(c.channels, o.channels);
        EXPECT_EQ(c.zlibLevelFlag, 2);
        ASSERT_EQ(c.rowFilters.size(), size_t(o.size.height()));
        EXPECT_EQ(std::count(c.rowFilters.begin(), c.rowFilters.end(), PNG_FILTER_VALUE_PAETH), o.size.height());
    }
    // The check itself tells other choices apart.
    const PngChoices fast = pngChoices(png_writer::encodePng(translucent, 1));
    EXPECT_EQ(fast.zlibLevelFlag, 0);
    const PngChoices qt = pngChoices(encode(quadrants(120, 90)));
    EXPECT_EQ(qt.error, "");
    EXPECT_NE(std::count(qt.rowFilters.begin(), qt.rowFilters.end(), PNG_FILTER_VALUE_PAETH), 90);
}

// Big pictures are filtered and deflated in bands on several threads; the bands must join
// into one stream that libpng reads back to the very same pixels, whatever the format.
TEST(ImageSteps, PngsEncodedInBandsReadBackExactly) {
    const auto noisy = [](int w, int h, QImage::Format format) {
        QImage image = sample_photo::wavyPhoto(w, h, quint32(w * 31 + h));
        if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied) {
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < h; ++y) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < w; ++x)
                    row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), (x * 7 + y * 3) % 256);
            }
        }
        return image.convertToFormat(format);
    };
    const struct {
        const char *what;
        QImage image;
    } cases[] = {
        {"one pixel", noisy(1, 1, QImage::Format_RGB32)},
        {"many bands, 32-bit", noisy(1500, 700, QImage::Format_RGB32)},
        {"many bands, 24-bit", noisy(900, 800, QImage::Format_RGB888)},
        {"narrow and very tall", noisy(5, 60000, QImage::Format_RGB32)},
        {"alpha", noisy(700, 500, QImage::Format_ARGB32)},
        {"premultiplied alpha", noisy(300, 400, QImage::Format_ARGB32_Premultiplied)},
        {"grey", noisy(640, 480, QImage::Format_Grayscale8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray png = png_writer::encodePng(c.image);
        int w = 0, h = 0, channels = 0;
        size_t rowBytes = 0;
        std::vector<unsigned char> pixels;
        ASSERT_TRUE(readWithLibpng(png, &w, &h, &channels, &rowBytes, &pixels));
        ASSERT_EQ(QSize(w, h), c.image.size());
        const bool alpha = c.image.hasAlphaChannel();
        ASSERT_EQ(channels, alpha ? 4 : 3);
        const QImage expected = c.image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            differing += std::memcmp(pixels.data() + size_t(y) * rowBytes, expected.constScanLine(y), rowBytes) != 0;
        EXPECT_EQ(differing, 0);
        const PngChoices choices = pngChoices(png);
        EXPECT_EQ(choices.zlibLevelFlag, 2);
        EXPECT_EQ(std::count(choices.rowFilters.begin(), choices.rowFilters.end(), PNG_FILTER_VALUE_PAETH), h);
    }
}

// A picture encoded like an earlier one takes over the bands whose rows (and the row above,
// which the filter reads) are the same: the bytes must be those of a fresh encoding
// wherever the pictures differ, and nothing is taken from an encoding that does not fit.
TEST(ImageSteps, PngsEncodedLikeAnEarlierOneMatchAFreshEncoding) {
    // 900 x 1400 at 24 bits: bands of 97 rows, 15 of them.
    const QImage base = sample_photo::wavyPhoto(900, 1400, 7);
    const auto patched = [&](QRect rect) {
        QImage image = base.copy();
        QPainter painter(&image);
        painter.fillRect(rect, Qt::black);
        return image;
    };
    enum Reuse { none, some, all };
    const struct {
        const char *what;
        QImage image;
        QImage like;
        int likeLevel;
        Reuse reuse;
    } cases[] = {
        {"the same picture, other pixels in memory", base.copy(), base, 6, all},
        {"a code drawn near a corner", patched({700, 1200, 156, 156}), base, 6, some},
        {"the last row of a band (the next band's filter reads it)", patched({0, 96, 900, 1}), base, 6, some},
        {"the first row of a band", patched({0, 97, 900, 1}), base, 6, some},
        {"the picture's first row", patched({0, 0, 1, 1}), base, 6, some},
        {"the picture's last row", patched({899, 1399, 1, 1}), base, 6, some},
        {"every row", patched({450, 0, 1, 1400}), base, 6, none},
        {"another height", base.copy(0, 0, 900, 1300), base, 6, none},
        {"alpha where the earlier had none", base.convertToFormat(QImage::Format_ARGB32), base, 6, none},
        {"another deflate level", base.copy(), base, 1, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<const png_writer::Encoding> earlier, kept;
        png_writer::encodePng(c.like, c.likeLevel, parallel::Priority::urgent, false, nullptr, &earlier);
        ASSERT_TRUE(earlier);
        EXPECT_EQ(png_writer::reusedBands(*earlier), 0);
        const QByteArray png = png_writer::encodePng(c.image, 6, parallel::Priority::urgent, false, earlier.get(), &kept);
        EXPECT_TRUE(png == png_writer::encodePng(c.image)) << "differs from a fresh encoding";
        const int reused = png_writer::reusedBands(*kept);
        if (c.reuse == some) {
            EXPECT_GT(reused, 0);
            EXPECT_LT(reused, 15);
        } else {
            EXPECT_EQ(reused, c.reuse == all ? 15 : 0);
        }
    }
}

// ------------------------------------------------------------------ shrink on load

TEST(ImageSteps, JpegsShownSmallerDecodeAtTheSmallestDctScaleThatCovers) {
    // Stored 800 x 600 with orientation 6: upright 600 x 800.
    const QByteArray jpeg = withExifOrientation(encode(quadrants(800, 600), "JPEG", 95), 6);
    EXPECT_EQ(image_ops::jpegUprightSize(jpeg), QSize(600, 800));
    EXPECT_FALSE(image_ops::jpegUprightSize(encode(quadrants(8, 8))).isValid());
    const struct {
        QSize atLeast, decoded;
    } cases[] = {
        {{300, 400}, {300, 400}}, // exactly half
        {{301, 400}, {600, 800}}, // a pixel more than half: whole
        {{75, 100}, {75, 100}},   // an eighth
        {{100, 100}, {150, 200}}, // a quarter covers it, an eighth does not
        {{}, {600, 800}},         // no wish: whole
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.atLeast.width() << "x" << c.atLeast.height());
        const QImage out = image_ops::decodeAtLeast(jpeg, c.atLeast);
        ASSERT_EQ(out.size(), c.decoded);
        // Still upright: orientation 6 puts the stored top-left (red) at the top right.
        EXPECT_TRUE(near(out.pixelColor(out.width() - 3, 2), Qt::red, 40));
        EXPECT_TRUE(near(out.pixelColor(2, 2), Qt::blue, 40));
    }
    // A PNG has no such scales.
    EXPECT_EQ(image_ops::decodeAtLeast(encode(quadrants(80, 60)), QSize(10, 10)).size(), QSize(80, 60));
}

TEST(ImageSteps, AutoCenterOfABigJpegLooksLikeTheFullDecode) {
    // A photo centred onto a canvas a quarter of its size decodes at a quarter; the log
    // and geometry speak of the full photo and the pixels match the full-size way.
    const QImage photo = sample_photo::wavyPhoto(1600, 1200, 5);
    const QByteArray jpeg = withExifOrientation(encode(photo, "JPEG", 95), 6);
    const QByteArray uprightPng = encode(image_ops::decode(jpeg));
    const AutoCenterResult fromJpeg = autoCenterImpl({jpeg, 300, 450});
    const AutoCenterResult fromPng = autoCenterImpl({uprightPng, 300, 450});
    EXPECT_EQ(fromJpeg.log, "Auto-centering: image 1200x1600 -> canvas 300x450 (diff: 300.0%/255.6%), scaled down to 300x400, "
                            "offset (0, 25)");
    EXPECT_EQ(fromJpeg.log, fromPng.log);
    const QImage a = decodeBytes(*fromJpeg.imageBytes);
    const QImage b = decodeBytes(*fromPng.imageBytes);
    ASSERT_EQ(a.size(), b.size());
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    EXPECT_LT(total / (3.0 * a.width() * a.height()), 4.0);
    EXPECT_TRUE(near(a.pixelColor(150, 10), Qt::white, 0)); // the band above the picture
}
