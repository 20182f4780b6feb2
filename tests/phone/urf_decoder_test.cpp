// The URF decoder on hand-made byte layouts (exact edge cases) and on Apple raster written
// by libcups.
#include "urf_samples.h"

#include "ipp/urf_decoder.h"

#include "support/test_support.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace urf_samples;
using testing_support::LogCapture;

namespace {

// Drops the alpha byte so the tests compare only red, green and blue.
QRgb at(const QImage &image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// One document that must be refused. headerReadable is true where the header itself is sound and
// only decoding fails, such as an unsupported depth, a page over 100 megapixels, or too little
// data for the rows.
struct Refused {
    const char *what;
    QByteArray document;
    bool headerReadable; // getDimensions still answers
};

} // namespace

TEST(UrfDecoder, RefusesWhatItCannotOrMustNotDecode) {
    // Each solid 4-pixel line is 5 bytes (repeat byte, code 3, three colour bytes), so these cases
    // carry 20000 bytes after the header.
    const QByteArray enoughLines = solidLine(rgb(1, 2, 3), 4).repeated(4000);
    // By the expected flags, getDimensions refuses a zero width or height, a width over 30000 and
    // a broken magic. It still reads a size that decode refuses. For example, 100 bytes can hold
    // at most 50 line groups of 256 rows, so 12800 rows, fewer than the 30000 announced.
    std::vector<Refused> cases = {
        {"43 bytes", header(24, 4, 4).left(43), false},
        {"1 bit per pixel", header(1, 4, 4) + solidLine(rgb(1, 2, 3), 4), true},
        {"7 bits per pixel", header(7, 4, 4) + solidLine(rgb(1, 2, 3), 4), true},
        {"40 bits per pixel", header(40, 4, 4) + solidLine(rgb(1, 2, 3), 4), true},
        {"width 0", header(24, 0, 4) + enoughLines, false},
        {"height 0", header(24, 4, 0) + enoughLines, false},
        {"width 30001", header(24, 30001, 4) + enoughLines, false},
        {"30000 x 30000 with little data", header(24, 30000, 30000) + QByteArray(2000, '\x80'), true},
        {"over 100 megapixels", header(24, 10001, 10000) + enoughLines, true},
        {"more rows than the data can hold", header(24, 100, 30000) + QByteArray(100, '\x80'), true},
        {"no lines at all", header(24, 4, 4), true},
    };
    // The letters of UNIRAST are all different and the magic opens the header, so indexOf changes
    // a different byte of the magic on each of the seven passes.
    for (const char letter : QByteArray("UNIRAST")) {
        // A repeat byte of 3 gives the four rows announced, so only the magic is wrong.
        QByteArray bad = header(24, 4, 4) + solidLine(rgb(1, 2, 3), 4, 3);
        bad[bad.indexOf(letter)] = char(letter + 1);
        cases.push_back({"magic with one letter changed", bad, false});
    }
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(UrfDecoder::decode(c.document).isNull());
        EXPECT_FALSE(UrfDecoder::decodeToJpeg(c.document).has_value());
        EXPECT_EQ(UrfDecoder::getDimensions(c.document).has_value(), c.headerReadable);
    }
}

// A depth of 1 bit makes decode fail, but the size and dpi are still read from the header. 30000
// is the widest width accepted.
TEST(UrfDecoder, HeaderGivesSizeAndResolution) {
    const auto dims = UrfDecoder::getDimensions(header(1, 30000, 17, 600));
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->width, 30000);
    EXPECT_EQ(dims->height, 17);
    EXPECT_EQ(dims->dpi, 600);
}

TEST(UrfDecoder, RowsTheDataCanHold) {
    // Each line group needs at least a repeat byte and a code and can stand for up to 256 rows.
    // Odd byte counts round up, so 235 bytes give 118 groups and 30208 rows.
    const std::pair<qint64, qint64> cases[] = {{0, 0}, {1, 256}, {2, 256}, {3, 512}, {4, 512}, {235, 30208}};
    for (const auto &[bytes, rows] : cases)
        EXPECT_EQ(UrfDecoder::_maxRowsFor(bytes), rows) << bytes << " bytes";
}

TEST(UrfDecoder, PixelDepthsConvertToRgb) {
    struct Depth {
        int bits;
        QByteArray pixel;
        QRgb expected;
    };
    // At 16 bits the first byte becomes the grey level and the second is dropped. At 32 bits the
    // first three bytes become RGB and the fourth is dropped.
    const Depth depths[] = {
        {8, QByteArray("\x07", 1), qRgb(7, 7, 7)},
        {12, QByteArray("\x07", 1), qRgb(7, 7, 7)}, // counts as 8
        {16, QByteArray("\x80\xFF", 2), qRgb(0x80, 0x80, 0x80)},
        {24, rgb(10, 20, 30), qRgb(10, 20, 30)},
        {32, QByteArray("\x0A\x14\x1E\x28", 4), qRgb(10, 20, 30)},
    };
    for (const Depth &d : depths) {
        SCOPED_TRACE(d.bits);
        // Five pixels fit one repeat run, and a repeat byte of 2 gives the three rows.
        const QImage image = UrfDecoder::decode(header(d.bits, 5, 3) + solidLine(d.pixel, 5, 2));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        ASSERT_EQ(image.size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(at(image, x, y), d.expected & 0xFFFFFF) << x << "," << y;
    }
}

TEST(UrfDecoder, WidestPageIsAccepted) {
    // solidLine splits 30000 pixels into 235 runs of up to 128 pixels. Checking the last pixel
    // shows that the final short run of 48 lands in place.
    const QImage image = UrfDecoder::decode(header(24, 30000, 1) + solidLine(rgb(9, 9, 9), 30000));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(30000, 1));
    EXPECT_EQ(at(image, 29999, 0), qRgb(9, 9, 9) & 0xFFFFFF);
}

TEST(UrfDecoder, WhitePageKeepsItsSize) {
    LogCapture log;
    // With a repeat byte of 5 this gives the full six rows. An all-white page gives no content
    // box, so nothing is cropped.
    const QImage image = UrfDecoder::decode(header(24, 8, 6) + solidLine(rgb(255, 255, 255), 8, 5));
    ASSERT_EQ(image.size(), QSize(8, 6));
    EXPECT_EQ(at(image, 4, 3), 0xFFFFFFu);
    EXPECT_FALSE(log.contains(QStringLiteral("[URF] Cropping")));
    EXPECT_TRUE(log.contains(QStringLiteral("[URF] Decoded 6 scanlines OK")));
}

TEST(UrfDecoder, LineCodesRunsAndEarlyEnds) {
    const QByteArray black = rgb(0, 0, 0), red = rgb(255, 0, 0), blue = rgb(0, 0, 255);
    QByteArray doc = header(24, 4, 4);
    doc += literalLine({black, red, red, black});
    doc += QByteArray("\x00\x80", 2); // code 128 first: a white line
    // A literal run of 5 on a line of 4: cut at the end, but all its bytes are read.
    doc += QByteArray(1, '\0') + QByteArray(1, char(257 - 5)) + blue + blue + blue + blue + red;
    // The last line: one black pixel, then a literal run whose data is missing.
    doc += QByteArray(1, '\0') + QByteArray(1, '\0') + black + QByteArray(1, char(257 - 3)) + red;
    const QImage image = UrfDecoder::decode(doc);
    ASSERT_EQ(image.size(), QSize(4, 4));
    const QRgb W = 0xFFFFFF, K = 0, R = 0xFF0000, B = 0x0000FF;
    // In row 2, four of the five blue pixels are drawn and the red fifth is dropped. Row 3 still
    // decodes from the right byte. In row 3, the literal run cut short draws nothing, not even its
    // one red pixel, so x 1 to 3 stay white.
    const QRgb expected[4][4] = {{K, R, R, K}, {W, W, W, W}, {B, B, B, B}, {K, W, W, W}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(image, x, y), expected[y][x]) << x << "," << y;
}

TEST(UrfDecoder, RepeatPastTheLastRowStopsAtThePageEnd) {
    LogCapture log;
    // A repeat byte of 255 asks for 256 rows on a 3-row page. Decoding stops at row 3, so the red
    // line group is never drawn.
    QByteArray doc = header(24, 3, 3) + solidLine(rgb(5, 6, 7), 3, 255) + solidLine(rgb(200, 0, 0), 3, 255);
    const QImage image = UrfDecoder::decode(doc);
    ASSERT_EQ(image.size(), QSize(3, 3));
    EXPECT_EQ(at(image, 2, 2), qRgb(5, 6, 7) & 0xFFFFFF);
    EXPECT_TRUE(log.contains(QStringLiteral("[URF] Decoded 3 scanlines OK")));
}

TEST(UrfDecoder, DocumentCutShortLeavesBlackRowsThatCountAsContent) {
    LogCapture log;
    // Six rows announced, two sent, in a white page with a red dot in the top left.
    QByteArray doc = header(24, 4, 6) + literalLine({rgb(255, 0, 0), rgb(255, 255, 255), rgb(255, 255, 255),
                                                     rgb(255, 255, 255)}) +
                     solidLine(rgb(255, 255, 255), 4);
    const QImage image = UrfDecoder::decode(doc);
    ASSERT_EQ(image.size(), QSize(4, 6));
    EXPECT_TRUE(log.contains(QStringLiteral("[URF] WARNING: Only decoded 2 of 6 scanlines")));
    EXPECT_EQ(at(image, 0, 0), 0xFF0000u);
    // The black rows span the full width and reach the last row. With the red dot at (0,0), the
    // content box is the whole page, so there is no crop.
    EXPECT_EQ(at(image, 3, 5), 0u) << "rows never sent are black";
    EXPECT_FALSE(log.contains(QStringLiteral("[URF] Cropping")));
}

TEST(UrfDecoder, MarginsAreTrimmedAndTheContentScaledWithoutStretching) {
    LogCapture log;
    // A 40 x 20 white page with a 10 x 10 box at (15, 5): blue bands in its top and bottom
    // two rows, red between. Scaled uniformly to cover 40 x 20, the box's middle five rows
    // fill the page, so no blue may show; a stretch would put blue in the top rows.
    const QByteArray white = rgb(255, 255, 255);
    // Repeat 4 gives white rows 0 to 4. The box lines below then give 2 blue, 6 red and 2 blue
    // rows (y 5 to 14), and white fills y 15 to 19.
    QByteArray doc = header(24, 40, 20) + solidLine(white, 40, 4);
    auto boxLine = [&](const QByteArray &colour, int repeat) {
        std::vector<QByteArray> pixels(40, white);
        for (int x = 15; x < 25; ++x)
            pixels[std::size_t(x)] = colour;
        return literalLine(pixels, repeat);
    };
    doc += boxLine(rgb(0, 0, 255), 1) + boxLine(rgb(255, 0, 0), 5) + boxLine(rgb(0, 0, 255), 1);
    doc += solidLine(white, 40, 4);
    const QImage image = UrfDecoder::decode(doc);
    ASSERT_EQ(image.size(), QSize(40, 20));
    // Covering 40 x 20 from 10 x 10 scales by 4 to 40 x 40 and keeps the middle 20 rows. Those
    // come from box rows 2.5 to 7.5, which are all red.
    EXPECT_TRUE(log.contains(QStringLiteral("[URF] Cropping margins (15,5)-(24,14) → 10x10, scaling to 40x20")));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const QColor c(image.pixel(x, y));
            // The bounds are loose because scaled pixels need not keep exact colours.
            ASSERT_GT(c.red(), 200) << x << "," << y;
            ASSERT_LT(c.blue(), 60) << x << "," << y;
        }
    }
}

TEST(UrfDecoder, CupsRasterDecodesToItsFirstPage) {
    QImage source(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            source.setPixel(x, y, qRgb(x * 3, y * 4, 100 + (x + y) % 50)); // never white
    // The second page written is black, so an exact match below shows that the first page was
    // decoded.
    const QByteArray urf = cupsAppleRaster(source, 2);
    ASSERT_FALSE(urf.isEmpty());
    ASSERT_TRUE(urf.startsWith("UNIRAST"));
    const QImage image = UrfDecoder::decode(urf);
    ASSERT_EQ(image.size(), source.size());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(at(image, x, y), at(source, x, y)) << x << "," << y;

    const std::optional<QByteArray> jpeg = UrfDecoder::decodeToJpeg(urf);
    ASSERT_TRUE(jpeg);
    // QBuffer takes a non-const pointer. The reader only reads the JPEG bytes here.
    QBuffer buffer(const_cast<QByteArray *>(&*jpeg));
    QImageReader reader(&buffer, "jpeg");
    EXPECT_EQ(reader.size(), QSize(64, 48));
    const auto dims = UrfDecoder::getDimensions(urf);
    ASSERT_TRUE(dims);
    // 300 is the HWResolution that cupsAppleRaster writes into each page header.
    EXPECT_EQ(dims->dpi, 300);
}
