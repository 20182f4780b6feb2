// Page geometry, settings blobs, paper codes and status mapping: the parts of printing
// that need no printer.
#include "cups_printers.h"
#include "device_mode.h"
#include "print_geometry.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cups/ipp.h>

using namespace host;

namespace {

// One row of the fit table: image and page sizes in pixels, one dpi used for both margin axes,
// margins in millimetres, and the expected turn decision and placement.
struct FitCase {
    const char *name;
    int imageW, imageH, pageW, pageH, dpi;
    MarginsMm margins;
    bool rotate;
    double scale;
    std::int64_t width, height, x, y;
};

// Lets googletest print a failing row by its name instead of dumping the struct's raw bytes.
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

class FitAndTurn : public ::testing::TestWithParam<FitCase> {};

// The image's sides are swapped before fitting when decideTurn says rotate, so fitAndCentre only
// ever sees the image as it will lie on the page. For example, PortraitOnLandscape turns 4000x6000
// into 6000x4000, and a scale of 0.3 makes it exactly 1800x1200, filling the page at 0,0.
TEST_P(FitAndTurn, PlacesTheImageLikeTheExamples) {
    const FitCase &c = GetParam();
    const TurnDecision turn = decideTurn(c.imageW, c.imageH, c.pageW, c.pageH);
    EXPECT_EQ(turn.rotate, c.rotate);
    const int w = turn.rotate ? c.imageH : c.imageW;
    const int h = turn.rotate ? c.imageW : c.imageH;
    const Placement p = fitAndCentre(w, h, c.pageW, c.pageH, marginPixels(c.margins, c.dpi, c.dpi));
    ASSERT_FALSE(p.empty);
    EXPECT_DOUBLE_EQ(p.scale, c.scale);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
}

// The last argument names each instance after its row, so the names must stay valid test
// identifiers. In SquareImage, the 1000x1000 image on an 1800x1200 page is limited by the height:
// the scale is 1.2, the image is 1200 wide, and x is (1800 - 1200) / 2 = 300.
INSTANTIATE_TEST_SUITE_P(
    Examples, FitAndTurn,
    ::testing::Values(
        // A portrait photo on a landscape page is turned and fills it.
        FitCase{"PortraitOnLandscape", 4000, 6000, 1800, 1200, 300, {}, true, 0.3, 1800, 1200, 0, 0},
        // 5 mm margins at 300 dpi are 59 px; the spare 59 px of height halves to 29.5 -> 30.
        FitCase{"MarginsAndRounding", 1200, 1800, 1200, 1800, 300, {5, 5, 5, 5}, false, 1082.0 / 1200.0, 1082, 1623, 59, 89},
        // A square image is never turned and is centred across the page.
        FitCase{"SquareImage", 1000, 1000, 1800, 1200, 300, {}, false, 1.2, 1200, 1200, 300, 0},
        // A square page never turns an image.
        FitCase{"SquarePage", 600, 1200, 1200, 1200, 300, {}, false, 1.0, 600, 1200, 300, 0},
        // Small images are enlarged alike.
        FitCase{"Enlarged", 300, 200, 1800, 1200, 300, {}, false, 6.0, 1800, 1200, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The usable width here is 1800 - 945 - 945 = -90, so the placement is empty and usableWidth
// reports the shortfall as a negative number. The second call, on a 1890 px page, leaves exactly
// zero usable width, which must also count as empty.
TEST(PrintGeometry, MarginsThatEatThePageLeaveNoUsableArea) {
    // 80 mm at 300 dpi is 945 px; two of them exceed an 1800 px page.
    const MarginPixels px = marginPixels({0, 0, 80, 80}, 300, 300);
    EXPECT_EQ(px.left, 945);
    EXPECT_EQ(px.right, 945);
    const Placement p = fitAndCentre(4000, 6000, 1800, 1200, px);
    EXPECT_TRUE(p.empty);
    EXPECT_LT(p.usableWidth, 0);
    // Exactly the page width is also nothing left.
    EXPECT_TRUE(fitAndCentre(10, 10, 1890, 1200, px).empty);
}

// Each margin set is compared with the same set clamped by hand with std::max, so a negative side
// must behave exactly like zero. The first case in the list has a negative top, and the
// construction on the next lines shows the field order is top, bottom, left, right. The fitted
// photo must then stay inside the 1200x1800 page.
TEST(PrintGeometry, NegativeMarginsCountAsZeroAndNeverGrowThePhoto) {
    const MarginsMm cases[] = {{-5, 0, 0, 0}, {0, 0, -1000, -1000}, {-100000, -100000, -100000, -100000}, {-1, 7, 7, -1}};
    for (const MarginsMm &mm : cases) {
        const MarginPixels px = marginPixels(mm, 300, 300);
        const MarginPixels positive =
            marginPixels({std::max(0, mm.top), std::max(0, mm.bottom), std::max(0, mm.left), std::max(0, mm.right)}, 300, 300);
        EXPECT_EQ(px.top, positive.top);
        EXPECT_EQ(px.bottom, positive.bottom);
        EXPECT_EQ(px.left, positive.left);
        EXPECT_EQ(px.right, positive.right);
        const Placement p = fitAndCentre(400, 600, 1200, 1800, px);
        ASSERT_FALSE(p.empty);
        EXPECT_LE(p.width, 1200);
        EXPECT_LE(p.height, 1800);
        EXPECT_GE(p.x, 0);
        EXPECT_GE(p.y, 0);
    }
}

TEST(PrintGeometry, ThePageStaysWithinOneHundredMegapixels) {
    const struct {
        const char *name;
        double widthMm, heightMm;
        Resolution dpi;
    } cases[] = {
        {"4x6 at 300 dpi fits", 101.6, 152.4, {300, 300}},
        {"A4 at 1200 dpi", 197.2, 271.6, {1200, 1200}},
        {"44 x 100 in roll at 600 dpi", 1117.6, 2540.0, {600, 600}},
        {"unequal axes keep their ratio", 210.0, 297.0, {1200, 2400}},
        {"A0 at 2400 dpi", 841.0, 1189.0, {2400, 2400}},
    };
    // For each page, the page's pixel count at the bounded resolution must not exceed
    // kMaxPagePixels. If the requested resolution already fits, it must come back unchanged.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = [&](Resolution r) { return pixelsFor(c.widthMm, r.x) * pixelsFor(c.heightMm, r.y); };
        const Resolution bounded = boundResolution(c.widthMm, c.heightMm, c.dpi);
        EXPECT_LE(pixels(bounded), kMaxPagePixels);
        if (pixels(c.dpi) <= kMaxPagePixels) {
            EXPECT_EQ(bounded, c.dpi);
            continue;
        }
        // Lowered as little as needed, both axes alike.
        EXPECT_LT(bounded.x, c.dpi.x);
        // Shows that the bound is as small a cut as possible: one dpi more on x, with y scaled in
        // the same ratio and truncated, would go over the limit again.
        EXPECT_GT(pixels({bounded.x + 1, int(double(c.dpi.y) * (bounded.x + 1) / c.dpi.x)}), kMaxPagePixels);
        EXPECT_NEAR(double(bounded.y) / bounded.x, double(c.dpi.y) / c.dpi.x, 0.01);
    }
    // Nothing to bound without a resolution or a page.
    EXPECT_EQ(boundResolution(210, 297, {0, 0}), (Resolution{0, 0}));
    EXPECT_EQ(boundResolution(0, 297, {1200, 1200}), (Resolution{1200, 1200}));
}

TEST(PrintGeometry, MarginsFollowTheirOwnAxisResolution) {
    // The first dpi argument drives left and right, the second drives top and bottom. 10 mm is
    // 0.3937 in, so 300 dpi gives 118.1, which rounds to 118, and 600 dpi gives 236.2, which
    // rounds to 236.
    const MarginPixels px = marginPixels({10, 10, 10, 10}, 300, 600);
    EXPECT_EQ(px.left, 118);
    EXPECT_EQ(px.top, 236);
}

// In these rows, a requested 1 gives Landscape even on a tall page, and 0, 2 and 7 give Portrait.
// A negative request follows the page's shape: a wider page gives Landscape, while a taller or
// square page gives Portrait.
TEST(PrintGeometry, TargetOrientation) {
    const struct {
        int requested, pageW, pageH;
        PageOrientation expected;
    } cases[] = {
        {1, 1200, 1800, PageOrientation::Landscape}, {0, 1800, 1200, PageOrientation::Portrait},
        {2, 1800, 1200, PageOrientation::Portrait},  {7, 1800, 1200, PageOrientation::Portrait},
        {-1, 1800, 1200, PageOrientation::Landscape}, {-5, 1200, 1800, PageOrientation::Portrait},
        {-1, 1200, 1200, PageOrientation::Portrait},
    };
    for (const auto &c : cases)
        EXPECT_EQ(targetOrientation(c.requested, c.pageW, c.pageH), c.expected)
            << "requested " << c.requested << " page " << c.pageW << "x" << c.pageH;
}

TEST(PrintGeometry, NearestRoundsHalvesAwayFromZero) {
    EXPECT_EQ(nearest(29.5), 30);
    EXPECT_EQ(nearest(-29.5), -30);
    // 59.055 is 5 mm at 300 dpi, the margin used in the MarginsAndRounding row.
    EXPECT_EQ(nearest(59.055), 59);
}

// Paper width and length are in tenths of a millimetre, so 1016 and 1524 are the 101.6 x 152.4 mm
// of 4x6 inches. The three field flags mark which of the values below are set.
DeviceMode sampleMode() {
    DeviceMode mode;
    mode.fields = DeviceMode::kOrientationField | DeviceMode::kPaperSizeField | DeviceMode::kCopiesField;
    mode.orientation = 2;
    mode.paperSize = 54548;
    mode.paperLength = 1524;
    mode.paperWidth = 1016;
    mode.copies = 3;
    mode.setOption("media", "na_index-4x6_4x6in");
    mode.setOption("print-color-mode", "color");
    return mode;
}

// The equality check covers the fixed fields and the options, so a round trip must keep the
// options, in order.
TEST(DeviceModeBlob, RoundTrips) {
    const DeviceMode mode = sampleMode();
    const QByteArray bytes = mode.toBytes();
    ASSERT_TRUE(bytes.startsWith("VWDM"));
    const auto back = DeviceMode::fromBytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, mode);
    EXPECT_EQ(back->option("media"), "na_index-4x6_4x6in");
}

// Every case must both fail and fill in a non-empty reason. Offsets patched below: byte 0 is in
// the magic, byte 4 is the version, and byte 8 is the stated total length. Only byte 8 is set,
// which works because the sample blob is small.
TEST(DeviceModeBlob, RefusesEveryDamagedBlobWithoutReadingPastItsEnd) {
    const QByteArray good = sampleMode().toBytes();
    auto patched = [&](int offset, char value) {
        QByteArray b = good;
        b[offset] = value;
        return b;
    };
    QByteArray longer = good + QByteArray(1, '\0');
    QByteArray lengthTooBig = good;
    lengthTooBig[8] = char(good.size() + 40); // claims more bytes than there are
    // Dropping the last byte leaves the final option's value length claiming one byte more than
    // remains. Restating the total length then makes only the option parsing fail, not the length
    // check.
    QByteArray optionRunsOut = good;
    // Make the last option's value length point past the end, then fix the total length.
    optionRunsOut.chop(1);
    optionRunsOut[8] = char(optionRunsOut.size());
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"shorter than the header", good.left(31)},
        {"old device mode of 220 bytes", QByteArray(220, '\x01')},
        {"wrong magic", patched(0, 'X')},
        {"unknown version", patched(4, 9)},
        {"stated length too big", lengthTooBig},
        {"trailing byte", longer},
        {"option runs past the end", optionRunsOut},
        {"truncated", good.left(good.size() - 3)},
        {"option name with a capital", [&] {
             // Starts from an empty mode's valid blob, sets the option count at byte 26 to one,
             // appends one option record whose name is a capital letter, and restates the total
             // length so that only the name check can reject it.
             DeviceMode m;
             QByteArray b = m.toBytes();
             b[26] = 1; // one option
             b.append("\x01\x00M\x00\x00", 5);
             b[8] = char(b.size());
             return b;
         }()},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(DeviceMode::fromBytes(c.bytes, &why).has_value()) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
}

// setOption takes the bad name (it has a space) and the bad value (it has a newline) in memory.
// toBytes leaves both out, so only media comes back.
TEST(DeviceModeBlob, OptionsWithBadNamesOrValuesAreNotWritten) {
    DeviceMode mode;
    mode.setOption("media", "iso_a4_210x297mm");
    mode.setOption("Bad Name", "x");
    mode.setOption("media-type", QByteArray("photo\nglossy"));
    const auto back = DeviceMode::fromBytes(mode.toBytes());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->options.size(), 1);
    EXPECT_EQ(back->options.first().first, "media");
}

// Width and length are in hundredths of a millimetre, truncated by the int cast.
PaperEntry paper(const char *media, double w, double h) {
    PaperEntry p;
    p.media = media;
    p.widthMm = w;
    p.heightMm = h;
    p.width = int(w * 100);
    p.length = int(h * 100);
    return p;
}

// A4 is still recognised as 9 with sizes slightly off 210x297, and A6 gets 70. Sizes without a
// standard number get a code derived from their media name, kept in 32768..65534.
TEST(PaperCodes, StandardSizesKeepTheirWindowsNumbersOthersAStableDerivedOne) {
    QList<PaperEntry> papers{paper("na_letter_8.5x11in", 215.9, 279.4), paper("iso_a4_210x297mm", 209.9, 297.04),
                             paper("iso_a6_105x148mm", 105, 148), paper("na_index-4x6_4x6in", 101.6, 152.4),
                             paper("na_5x7_5x7in", 127, 177.8)};
    assignPaperCodes(papers);
    EXPECT_EQ(papers[0].code, 1);
    EXPECT_EQ(papers[1].code, 9);
    EXPECT_EQ(papers[2].code, 70);
    EXPECT_EQ(papers[3].code, derivedPaperCode("na_index-4x6_4x6in"));
    EXPECT_EQ(papers[4].code, derivedPaperCode("na_5x7_5x7in"));
    // Derived codes are stable (FNV-1a) and above every standard number.
    EXPECT_EQ(derivedPaperCode("na_index-4x6_4x6in"), derivedPaperCode(QByteArray("na_index-4x6_4x6in")));
    EXPECT_GE(papers[3].code, 32768);
    EXPECT_LE(papers[3].code, 65534);
}

// The second Letter-sized entry cannot reuse 1, so it falls back to the code derived from its own
// media name. The repeated custom_a takes the next code after the first one, wrapping within the
// 32767 derived values. For example, a first code of 65534 gives (32766 + 1) % 32767 = 0, so the
// next code is 32768.
TEST(PaperCodes, NoTwoSizesOfAQueueShareACode) {
    // A second Letter-sized entry and a media name repeated under two sizes.
    QList<PaperEntry> papers{paper("na_letter_8.5x11in", 215.9, 279.4), paper("na_letter_8.5x11in_photo", 215.9, 279.4),
                             paper("custom_a", 50, 150), paper("custom_a", 50, 150)};
    assignPaperCodes(papers);
    QSet<int> codes;
    for (const auto &p : papers)
        codes.insert(p.code);
    EXPECT_EQ(codes.size(), papers.size());
    EXPECT_EQ(papers[0].code, 1);
    EXPECT_EQ(papers[1].code, derivedPaperCode("na_letter_8.5x11in_photo"));
    EXPECT_EQ(papers[3].code, 32768 + (papers[2].code - 32768 + 1) % 32767);
}

// A missing state, an offline-report anywhere in the reasons list, or a queue that is not
// accepting jobs each map to Disconnected. Not accepting wins even over paused. A stopped, paused
// queue that is still accepting maps to Attention.
TEST(PrinterStatusMapping, FromCupsState) {
    const struct {
        std::optional<int> state;
        const char *reasons;
        bool accepting;
        int expected;
    } cases[] = {
        // No state reported: nothing says the queue can print.
        {std::nullopt, "none", true, StatusDisconnected},
        {IPP_PSTATE_IDLE, "none", true, StatusReady},
        {IPP_PSTATE_PROCESSING, "none", true, StatusBusy},
        {IPP_PSTATE_STOPPED, "paused", true, StatusAttention},
        {IPP_PSTATE_IDLE, "offline-report", true, StatusDisconnected},
        {IPP_PSTATE_PROCESSING, "media-empty-warning,offline-report", true, StatusDisconnected},
        {IPP_PSTATE_IDLE, "none", false, StatusDisconnected},
        {IPP_PSTATE_STOPPED, "paused", false, StatusDisconnected},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusFromCups(c.state, c.reasons, c.accepting), c.expected)
            << c.state.value_or(0) << " " << c.reasons << " " << c.accepting;
}

} // namespace
