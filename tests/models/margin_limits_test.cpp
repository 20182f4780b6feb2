/*
 * Checks the limits that refuse page margins, bleeds, offsets, scale and pixel offsets that are
 * out of range, both in option records read as JSON and in MarginConfig values built in code. Each
 * refusal is a one-line text naming the key, the value with its unit and the allowed range, and
 * the expected texts here pin that wording exactly. The offset bound depends on the two bleeds, so
 * maxOffsetMm is checked on its own first.
 */
#include "models/margin_limits.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

TEST(MarginLimits, OffsetLimitIsTheSmallerBleedThatIsNotZero) {
    struct Case {
        std::optional<double> h, v;
        double limit;
    } cases[] = {
        {2.0, 1.7, 1.7}, {-2.0, 1.7, 1.7}, {2.0, 0.0, 2.0}, {std::nullopt, -1.5, 1.5},
        {0.0, 0.0, 0.0}, {std::nullopt, std::nullopt, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(margin_limits::maxOffsetMm(c.h, c.v), c.limit);
}

// Values may be numbers or numeric strings; booleans, arrays and other text are refused as not a
// number, and keys the limits do not know, such as "other", pass untouched.
TEST(MarginLimits, OptionRecordsFromOutside) {
    struct Case {
        ordered_json record;
        const char *problem; // nullptr: accepted
    } cases[] = {
        {{{"page-top", 3}, {"page-bottom", "3.5"}, {"page-left", nullptr}, {"configuration", {1, 2}}}, nullptr},
        {{{"page-top", 50}, {"page-right", 0}}, nullptr},
        {{{"bleed-horizontal", -10}, {"bleed-vertical", 10}, {"offset-x", "-10"}}, nullptr},
        {{{"bleed-horizontal", 2}, {"bleed-vertical", 1.7}, {"offset-y", 1.7}}, nullptr},
        {{{"scale", "12"}, {"offset-x-px", -10000}, {"offset-y-px", 10000.0}}, nullptr},
        {{{"other", "anything"}}, nullptr},
        {{{"page-top", "wide"}}, "\"page-top\" is not a number: wide"},
        {{{"page-top", true}}, "\"page-top\" is not a number: true"},
        {{{"page-top", {1}}}, "\"page-top\" is not a number: [1]"},
        {{{"page-top", 50.5}}, "\"page-top\" 50.5 mm is outside 0 to 50 mm"},
        {{{"page-bottom", -0.1}}, "\"page-bottom\" -0.1 mm is outside 0 to 50 mm"},
        {{{"bleed-vertical", "-10.1"}}, "\"bleed-vertical\" -10.1 mm is outside -10 to 10 mm"},
        {{{"bleed-horizontal", 2}, {"bleed-vertical", 1.7}, {"offset-x", -1.8}},
         "\"offset-x\" -1.8 mm is outside -1.7 to 1.7 mm (the smaller bleed)"},
        {{{"offset-y", 0.1}}, "\"offset-y\" 0.1 mm needs a bleed that is not 0"},
        {{{"scale", 2.5}}, "\"scale\" is not a whole number: 2.5"},
        {{{"offset-x-px", "x"}}, "\"offset-x-px\" is not a whole number: x"},
        {{{"offset-y-px", -10001}}, "\"offset-y-px\" -10001 px is outside -10000 to 10000 px"},
        {{{"scale", 1e300}}, "\"scale\" 1e+300 px is outside -10000 to 10000 px"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record.dump());
        const std::optional<QString> problem = margin_limits::optionRecordProblem(c.record);
        // A null expected text means the record must be accepted, and the streamed text shows the
        // unexpected problem when it is not.
        if (!c.problem)
            EXPECT_FALSE(problem) << problem->toStdString();
        else
            EXPECT_EQ(problem.value_or(QStringLiteral("<accepted>")).toStdString(), c.problem);
    }
}

// Unset MarginConfig fields count as in range, since each case sets one field and expects exactly
// that field to be named.
TEST(MarginLimits, ConfigurationsFromTheApi) {
    MarginConfig ok;
    ok.topMm = 50;
    ok.bleedHorizontalMm = 2;
    ok.offsetXMm = -2;
    // -10000 is the lower pixel bound itself and is accepted, so the bounds are inclusive.
    ok.scalePixels = -10000;
    EXPECT_FALSE(margin_limits::problemOf(ok));

    MarginConfig huge;
    // The value is printed in exponent form, -1e+308, as it is for 1e+300 in the records above.
    huge.leftMm = -1e308;
    EXPECT_EQ(margin_limits::problemOf(huge).value_or(QString()).toStdString(), "\"page-left\" -1e+308 mm is outside 0 to 50 mm");
    MarginConfig pixels;
    pixels.offsetXPixels = 20000;
    EXPECT_EQ(margin_limits::problemOf(pixels).value_or(QString()).toStdString(),
              "\"offset-x-px\" 20000 px is outside -10000 to 10000 px");
}

} // namespace
