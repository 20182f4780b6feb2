#include "models/margin_config.h"
#include "models/print_size.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

ordered_json parse(const char *text) { return ordered_json::parse(text); }

TEST(PrintSize, OrientationIsLandscapeFromSquareUp) {
    struct Case { double w, h; PrintOrientation expected; };
    const Case cases[] = {
        {100, 100, PrintOrientation::landscape},
        {152, 102, PrintOrientation::landscape},
        {102, 152, PrintOrientation::portrait},
        {99.9, 100, PrintOrientation::portrait},
    };
    for (const Case &c : cases) {
        const PrintSize size(QStringLiteral("s"), QStringLiteral("1"), c.w, c.h);
        EXPECT_EQ(size.orientation(), c.expected) << c.w << "x" << c.h;
    }
}

TEST(PrintSize, ChannelReplyMapHoldsCodeAsTextAndRequiresReals) {
    const PrintSize size = PrintSize::fromMap(parse(R"({"name":"4x6","code":257,"widthMm":101.6,"heightMm":152.4})"));
    EXPECT_EQ(size.displayName(), QStringLiteral("4x6"));
    EXPECT_EQ(size.code(), QStringLiteral("257"));
    EXPECT_DOUBLE_EQ(size.width(), 101.6);
    EXPECT_DOUBLE_EQ(size.height(), 152.4);

    const char *bad[] = {
        R"({"code":1,"widthMm":1.0,"heightMm":1.0})",            // no name
        R"({"name":5,"code":1,"widthMm":1.0,"heightMm":1.0})",   // name not text
        R"({"name":"a","code":1,"widthMm":"1","heightMm":1.0})", // width not a number
        R"({"name":"a","code":1,"widthMm":1,"heightMm":1.0})",   // integer where a real belongs
        R"({"name":"a","code":1,"widthMm":1.0})",                // height missing
    };
    for (const char *text : bad)
        EXPECT_THROW(PrintSize::fromMap(parse(text)), ModelTypeError) << text;
}

TEST(PrintSize, EnumerationsKeepTheirOrderAndNames) {
    EXPECT_EQ(printOrientationIndex(PrintOrientation::landscape), 1);
    EXPECT_EQ(printOrientationIndex(PrintOrientation::portrait), 0);
    EXPECT_EQ(printOrientationName(PrintOrientation::landscape), QStringLiteral("landscape"));
    EXPECT_EQ(kPrintModes[0], PrintMode::normal);
    EXPECT_EQ(kPrintModes[1], PrintMode::strip);
    EXPECT_EQ(printModeName(PrintMode::strip), QStringLiteral("strip"));
    EXPECT_EQ(printModeFromName(QStringLiteral("normal")), PrintMode::normal);
    EXPECT_EQ(printModeFromName(QStringLiteral("Strip")), std::nullopt);
}

MarginConfig pixelConfig() {
    MarginConfig m;
    m.scalePixels = 4;
    m.offsetXPixels = -2;
    m.offsetYPixels = 1;
    m.topMm = 1.5;
    m.leftMm = 2;
    return m;
}

TEST(MarginConfig, JsonKeepsOrderIntegersAndReals) {
    MarginConfig m = pixelConfig();
    m.offsetYMm = 0.5;
    EXPECT_EQ(m.toJson().dump(),
              R"({"scalePixels":4,"offsetXPixels":-2,"offsetYPixels":1,"topMm":1.5,"leftMm":2.0,"offsetYMm":0.5})");
    EXPECT_EQ(MarginConfig().toJson().dump(), "{}");
    EXPECT_EQ(MarginConfig::fromJson(m.toJson()), m);
}

TEST(MarginConfig, FromJsonConversions) {
    const MarginConfig m = MarginConfig::fromJson(parse(R"({"scalePixels":3.7,"offsetXPixels":-3.7,"topMm":2,"bottomMm":null})"));
    EXPECT_EQ(m.scalePixels, 3);
    EXPECT_EQ(m.offsetXPixels, -3); // integer part, toward zero
    ASSERT_TRUE(m.topMm);
    EXPECT_EQ(*m.topMm, 2.0);
    EXPECT_FALSE(m.bottomMm);
    // A value round-tripped from an integer is written back as a real.
    EXPECT_EQ(m.toJson()["topMm"].dump(), "2.0");

    const char *bad[] = {R"({"topMm":"2"})", R"({"scalePixels":"3"})", R"({"offsetYMm":true})", R"({"leftMm":[1]})"};
    for (const char *text : bad)
        EXPECT_THROW(MarginConfig::fromJson(parse(text)), ModelTypeError) << text;
    EXPECT_THROW(MarginConfig::fromJson(parse(R"({"scalePixels":1e30})")), ModelRangeError);
}

TEST(MarginConfig, WindowsOptionsRoundMillimetresHalfAwayFromZero) {
    struct Case { double mm; int expected; };
    const Case cases[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.4, 0}, {0.5, 1}};
    for (const Case &c : cases) {
        MarginConfig m;
        m.topMm = c.mm;
        EXPECT_EQ(m.toJson()["topMm"].get<double>(), c.mm);
        const ordered_json options = m.toWindowsOptionsMap();
        ASSERT_TRUE(options["page-top"].is_number_integer());
        EXPECT_EQ(options["page-top"].get<int>(), c.expected) << c.mm;
    }
    MarginConfig all = pixelConfig();
    all.bottomMm = 1;
    all.rightMm = 1;
    all.bleedHorizontalMm = 1;
    all.bleedVerticalMm = 1;
    all.offsetXMm = 1;
    all.offsetYMm = 1;
    EXPECT_EQ(all.toWindowsOptionsMap().dump(),
              R"({"scale":4,"offset-x-px":-2,"offset-y-px":1,"page-top":2,"page-bottom":1,"page-left":2,)"
              R"("page-right":1,"bleed-horizontal":1,"bleed-vertical":1,"offset-x":1,"offset-y":1})");
}

TEST(MarginConfig, FromWindowsOptionsMapReadsValuesThroughTheirText) {
    struct Case { const char *json; std::optional<int> scale; std::optional<double> top; };
    const Case cases[] = {
        {R"({"scale":"abc"})", std::nullopt, std::nullopt},  // unparsable pixel value: absent
        {R"({"scale":"12"})", 12, std::nullopt},
        {R"({"scale":-7})", -7, std::nullopt},
        {R"({"scale":2.0})", std::nullopt, std::nullopt},    // "2.0" is not an integer text
        {R"({"page-top":"3"})", std::nullopt, 3.0},
        {R"({"page-top":4})", std::nullopt, 4.0},
        {R"({"page-top":" 2.5 "})", std::nullopt, 2.5},
        {R"({"page-top":null,"scale":null})", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const MarginConfig m = MarginConfig::fromWindowsOptionsMap(parse(c.json));
        EXPECT_EQ(m.scalePixels, c.scale) << c.json;
        EXPECT_EQ(m.topMm, c.top) << c.json;
    }
    for (const char *text : {R"({"page-top":"abc"})", R"({"offset-x":true})", R"({"page-left":"nan"})"})
        EXPECT_THROW(MarginConfig::fromWindowsOptionsMap(parse(text)), ModelFormatError) << text;

    // What the option record gets back out is what went in (whole millimetres).
    MarginConfig m = pixelConfig();
    m.topMm = 2;
    EXPECT_EQ(MarginConfig::fromWindowsOptionsMap(m.toWindowsOptionsMap()), m);
}

TEST(MarginConfig, MergeWithLetsOtherWinFieldByField) {
    const MarginConfig base = pixelConfig();
    EXPECT_EQ(base.mergeWith(MarginConfig()), base);

    MarginConfig top;
    top.topMm = 9;
    const MarginConfig merged = base.mergeWith(top);
    MarginConfig expected = base;
    expected.topMm = 9;
    EXPECT_EQ(merged, expected);
}

TEST(MarginConfig, CopyWithKeepsClearsOrSets) {
    const MarginConfig base = pixelConfig();
    const MarginConfig mm = base.copyWith(
        {.scalePixels = std::nullopt, .offsetXPixels = std::nullopt, .offsetYPixels = std::nullopt});
    EXPECT_FALSE(mm.isPixelMode());
    EXPECT_EQ(mm.topMm, base.topMm);
    EXPECT_EQ(mm.leftMm, base.leftMm);

    const MarginConfig set = base.copyWith({.topMm = 7, .rightMm = 2.5});
    EXPECT_EQ(set.topMm, 7.0);
    EXPECT_EQ(set.rightMm, 2.5);
    EXPECT_EQ(set.scalePixels, 4);
    EXPECT_EQ(base.copyWith({}), base);
}

TEST(MarginConfig, EmptinessOffsetsAndEquality) {
    EXPECT_TRUE(MarginConfig().isEmpty());
    EXPECT_FALSE(pixelConfig().isEmpty());

    MarginConfig zeroOffsets;
    zeroOffsets.offsetXMm = 0;
    zeroOffsets.offsetYMm = 0;
    EXPECT_FALSE(zeroOffsets.hasOffset());
    EXPECT_FALSE(zeroOffsets.isEmpty());
    zeroOffsets.offsetYMm = -0.1;
    EXPECT_TRUE(zeroOffsets.hasOffset());

    MarginConfig zeroTop;
    zeroTop.topMm = 0;
    EXPECT_NE(zeroTop, MarginConfig()); // absent equals only absent
    std::unordered_set<MarginConfig> set{pixelConfig(), pixelConfig(), zeroTop, MarginConfig()};
    EXPECT_EQ(set.size(), 3u);
}

TEST(MarginConfig, MmToPixels) {
    struct Case { int dpi; double mm; int expected; };
    const Case cases[] = {{300, 25.4, 300}, {0, 10, 0}, {-1, 10, 0}, {300, -25.4, -300}, {600, 1, 24}, {300, 50.8, 600}, {72, -3, -9}};
    for (const Case &c : cases)
        EXPECT_EQ(MarginConfig::mmToPixels(c.dpi, c.mm), c.expected) << c.dpi << " " << c.mm;
}

TEST(MarginConfig, LogText) {
    EXPECT_EQ(pixelConfig().toString(), QStringLiteral("MarginConfig.simple(scale: 4px, x: -2px, y: 1px)"));
    MarginConfig onlyScale;
    onlyScale.scalePixels = 2;
    EXPECT_EQ(onlyScale.toString(), QStringLiteral("MarginConfig.simple(scale: 2px, x: nullpx, y: nullpx)"));

    MarginConfig mm;
    mm.topMm = 2;
    mm.leftMm = 1.5;
    EXPECT_EQ(mm.toString(), QStringLiteral("MarginConfig(top: 2.0mm, bottom: nullmm, left: 1.5mm, right: nullmm)"));
    mm.bleedVerticalMm = 0.5;
    mm.offsetXMm = 1;
    EXPECT_EQ(mm.toString(), QStringLiteral("MarginConfig(top: 2.0mm, bottom: nullmm, left: 1.5mm, right: nullmm, "
                                            "bleedH: nullmm, bleedV: 0.5mm, offsetX: 1.0mm, offsetY: nullmm)"));
}

} // namespace
