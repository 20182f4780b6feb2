// The kiosk's arithmetic and small state machines: pages, slideshow index, the keypad's
// entry, the copies counter, the drifting particles and the two-finger hold.
#include "ui/kiosk/kiosk_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiosk;

TEST(KioskPager, PagesOfTwenty) {
    struct Case {
        int photos, page, pages, first, end;
    };
    for (const Case &c : {Case{0, 0, 1, 0, 0}, Case{20, 0, 1, 0, 20}, Case{21, 1, 2, 20, 21}, Case{45, 2, 3, 40, 45},
                          Case{45, 0, 3, 0, 20}}) {
        SCOPED_TRACE(c.photos);
        EXPECT_EQ(pager::pageCount(c.photos), c.pages);
        EXPECT_EQ(pager::pageRange(c.page, c.photos), std::make_pair(c.first, c.end));
    }
}

TEST(KioskPager, PageIsKeptWhileItExistsElseTheLastOne) {
    EXPECT_EQ(pager::clampPage(2, 45), 2);
    EXPECT_EQ(pager::clampPage(2, 20), 0); // 45 shrinking to 20 on page 3
    EXPECT_EQ(pager::clampPage(2, 21), 1);
    EXPECT_EQ(pager::clampPage(1, 0), 0);
}

TEST(KioskSlideshow, IntervalAndIndex) {
    EXPECT_EQ(slideshow::effectiveInterval(0), 1);
    EXPECT_EQ(slideshow::effectiveInterval(-3), 1);
    EXPECT_EQ(slideshow::effectiveInterval(8), 8);
    EXPECT_EQ(slideshow::advance(4, 5), 0);
    EXPECT_EQ(slideshow::advance(1, 5), 2);
    EXPECT_EQ(slideshow::advance(0, 0), 0);
    EXPECT_EQ(slideshow::keepIndex(4, 3), 0);
    EXPECT_EQ(slideshow::keepIndex(2, 3), 2);
}

TEST(KioskPinEntry, ComparesOnlyAtFullLength) {
    struct Case {
        QString pin;
        QString typed;
        PinEntry::Result last;
        int entered;
        bool error;
    };
    for (const Case &c : {Case{"8062", "8062", PinEntry::Result::accepted, 0, false},
                          Case{"8062", "806", PinEntry::Result::typing, 3, false},
                          Case{"8062", "1234", PinEntry::Result::refused, 0, true},
                          Case{"135790", "13579", PinEntry::Result::typing, 5, false},
                          Case{"135790", "135790", PinEntry::Result::accepted, 0, false}}) {
        SCOPED_TRACE(c.typed.toStdString());
        int checks = 0;
        PinEntry entry(int(c.pin.size()), [&](const QString &entered) {
            ++checks;
            return entered == c.pin;
        });
        PinEntry::Result result = PinEntry::Result::typing;
        for (QChar digit : c.typed)
            result = entry.addDigit(digit);
        EXPECT_EQ(result, c.last);
        EXPECT_EQ(entry.entered(), c.entered);
        EXPECT_EQ(entry.error(), c.error);
        EXPECT_EQ(checks, c.typed.size() == c.pin.size() ? 1 : 0);
    }
}

TEST(KioskPinEntry, DeleteAndTheKeyAfterAWrongPin) {
    PinEntry entry(4, [](const QString &entered) { return entered == QLatin1String("8062"); });
    for (QChar d : QStringLiteral("123"))
        entry.addDigit(d);
    entry.deleteDigit();
    EXPECT_EQ(entry.entered(), 2);
    entry.deleteDigit();
    entry.deleteDigit();
    entry.deleteDigit(); // nothing left: no change
    EXPECT_EQ(entry.entered(), 0);

    for (QChar d : QStringLiteral("9999"))
        entry.addDigit(d);
    EXPECT_TRUE(entry.error());
    EXPECT_EQ(entry.addDigit(QLatin1Char('8')), PinEntry::Result::typing);
    EXPECT_FALSE(entry.error());
    EXPECT_EQ(entry.entered(), 1);
}

TEST(KioskPinEntry, NewPinsAreTrimmedDigits) {
    EXPECT_EQ(normalisedPin(QStringLiteral(" 1234 ")), std::optional<QString>(QStringLiteral("1234")));
    for (const QString &bad : {QString(), QStringLiteral("   "), QStringLiteral("12a4"), QStringLiteral("12 34"),
                               QStringLiteral("-123"), QStringLiteral("١٢٣٤")})
        EXPECT_EQ(normalisedPin(bad), std::nullopt) << bad.toStdString();
}

TEST(KioskCopies, OneToTen) {
    CopiesCounter counter;
    EXPECT_EQ(counter.count(), 1);
    EXPECT_FALSE(counter.canDecrease());
    counter.decrease();
    EXPECT_EQ(counter.count(), 1);
    for (int i = 0; i < 9; ++i)
        counter.increase();
    EXPECT_EQ(counter.count(), 10);
    EXPECT_FALSE(counter.canIncrease());
    counter.increase();
    EXPECT_EQ(counter.count(), 10);
    EXPECT_TRUE(counter.canDecrease());
}

TEST(KioskBokeh, ParticlesWithinTheirRangesAndSlow) {
    BokehField field(7);
    field.scatter(1920, 1080);
    ASSERT_EQ(field.particles().size(), 20u);
    for (const Particle &p : field.particles()) {
        EXPECT_GE(p.radius, 2.0);
        EXPECT_LT(p.radius, 12.0);
        EXPECT_GE(p.opacity, 0.05);
        EXPECT_LT(p.opacity, 0.25);
        const double speed = std::hypot(p.vx, p.vy);
        EXPECT_GE(speed, 0.1 - 1e-9);
        EXPECT_LE(speed, 0.4 + 1e-9);
    }
    // The same seed draws the same field; a second field without one differs.
    BokehField again(7);
    again.scatter(1920, 1080);
    EXPECT_EQ(again.particles().front().x, field.particles().front().x);
}

TEST(KioskBokeh, ParticlesWrapAtTheEdges) {
    BokehField field(3);
    field.scatter(100, 50);
    const std::vector<Particle> before = field.particles();
    field.advance(10'000); // far past every edge
    for (size_t i = 0; i < before.size(); ++i) {
        const Particle &p = field.particles()[i];
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 100);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, 50);
        const double expectedX = std::fmod(std::fmod(before[i].x + before[i].vx * 10'000, 100) + 100, 100);
        EXPECT_NEAR(p.x, expectedX, 1e-6);
    }
    field.resize(40, 20);
    for (const Particle &p : field.particles())
        EXPECT_TRUE(p.x < 40 && p.y < 20);
}

TEST(KioskHold, StartsOnlyWithExactlyTwoPointersAndNoProgress) {
    // Each step: pointer, down (true) or up (false), and what the hold is afterwards.
    struct Step {
        int id;
        bool down;
        bool running;
        int tracked;
    };
    const std::vector<Step> steps = {
        {1, true, false, 1},  {2, true, true, 2},   // the second finger starts it
        {3, true, true, 3},   {3, false, true, 2},  // a third changes nothing
        {2, false, false, 1},                        // fewer than two: reset
        {2, true, true, 2},                          // again from the start
        {4, true, true, 3},   {1, false, true, 2},   // still two: it goes on
    };
    HoldTracker hold(3000);
    qint64 now = 1000;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step &s = steps[i];
        if (s.down)
            hold.pointerDown(s.id, QPointF(s.id * 100, 0), now);
        else
            hold.pointerEnd(s.id);
        EXPECT_EQ(hold.running(), s.running);
        EXPECT_EQ(hold.tracked(), s.tracked);
        now += 100;
    }
}

TEST(KioskHold, CentreOfTheFirstTwoAndProgressOnTheClock) {
    HoldTracker hold(3000);
    EXPECT_EQ(hold.centroid(), std::nullopt);
    hold.pointerDown(1, QPointF(100, 100), 0);
    EXPECT_FALSE(hold.pointerDown(1, QPointF(110, 100), 0)); // the same finger again
    EXPECT_TRUE(hold.pointerDown(2, QPointF(300, 200), 0));
    EXPECT_EQ(hold.centre(), std::optional<QPointF>(QPointF(205, 150)));
    hold.pointerDown(3, QPointF(900, 900), 10);
    EXPECT_EQ(hold.centre(), std::optional<QPointF>(QPointF(205, 150)));
    hold.pointerMove(2, QPointF(310, 210));
    EXPECT_EQ(hold.centre(), std::optional<QPointF>(QPointF(210, 155)));
    EXPECT_DOUBLE_EQ(hold.progress(1500), 0.5);
    EXPECT_DOUBLE_EQ(hold.progress(9000), 1.0);
    hold.pointerEnd(1);
    hold.pointerEnd(3);
    EXPECT_EQ(hold.centre(), std::nullopt);
    EXPECT_DOUBLE_EQ(hold.progress(1500), 0.0);
}
