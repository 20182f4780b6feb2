// The margin editor without a window: the paper layout shared by the preview and the drag
// bands, the preview painted into images and probed pixel by pixel, the drag steps, and
// the editor's field rules.
#include "models/margin_limits.h"
#include "ui/printers/margin_editor_model.h"
#include "ui/printers/margin_field_validator.h"
#include "ui/printers/margin_geometry.h"
#include "ui/printers/print_preview_painter.h"
#include "ui/printers/visual_margin_adjust_backend.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <tuple>

using namespace margin_geometry;
using Field = MarginEditorModel::Field;

namespace {

MarginConfig margins(std::optional<double> top, std::optional<double> bottom, std::optional<double> left,
                     std::optional<double> right) {
    MarginConfig m;
    m.topMm = top;
    m.bottomMm = bottom;
    m.leftMm = left;
    m.rightMm = right;
    return m;
}

print_preview::Inputs inputs(double w, double h, const MarginConfig &m = {}) {
    print_preview::Inputs in;
    in.widthMm = w;
    in.heightMm = h;
    in.margins = m;
    in.safeZone = false;
    return in;
}

bool near(QColor actual, QColor expected, int tolerance = 24) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance && actual.alpha() > 200;
}

// Pixels of about this colour inside the rectangle (the whole image when empty).
int countColour(const QImage &image, QColor colour, QRect area = {}, int tolerance = 24) {
    if (area.isEmpty())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance))
                ++count;
    return count;
}

int drawnPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
    return count;
}

const QColor kSafeZoneOutline(0x4C, 0xAF, 0x50);
const QColor kWarningRed(0xE5, 0x39, 0x35);
const QColor kBleedOrange(0xFF, 0x98, 0x00);
const QColor kPlaceholderGrey(0x9E, 0x9E, 0x9E);
const QColor kPlaceholderCaption(0x61, 0x61, 0x61);
const QColor kRuler(0x75, 0x75, 0x75);

} // namespace

TEST(PreviewLayout, PaperIsCentredAtTheSmallerScaleWithRoomForTheRulers) {
    const PaperLayout layout = paperLayout(400, 300, 152, 102);
    ASSERT_TRUE(layout.drawable);
    EXPECT_NEAR(layout.scale, 320.0 / 152, 1e-9);
    EXPECT_NEAR(layout.paper.width(), 320, 1e-9);
    EXPECT_NEAR(layout.paper.height(), 214.737, 1e-3);
    EXPECT_NEAR(layout.paper.left(), 40, 1e-9);
    EXPECT_NEAR(layout.paper.top(), (300 - 214.737) / 2, 1e-3);

    struct Empty {
        const char *name;
        double boxWidth, boxHeight, widthMm, heightMm;
    };
    const Empty empties[] = {
        {"box 80 wide", 80, 300, 152, 102},      {"box 79 high", 400, 79, 152, 102},
        {"size of 0 mm", 400, 300, 0, 102},      {"negative size", 400, 300, 152, -1},
        {"size not a number", 400, 300, NAN, 102}, {"box not a number", NAN, 300, 152, 102},
        {"endless box", INFINITY, 300, 152, 102},
    };
    for (const Empty &e : empties) {
        SCOPED_TRACE(e.name);
        const PaperLayout empty = paperLayout(e.boxWidth, e.boxHeight, e.widthMm, e.heightMm);
        EXPECT_FALSE(empty.drawable);
        EXPECT_EQ(empty.scale, 1);
        EXPECT_EQ(empty.paper, QRectF());
        // Nothing can be grabbed, so no drag starts.
        EXPECT_FALSE(hitTestEdge(empty, {}, QPointF(0, 0)));
        EXPECT_FALSE(hitTestEdge(empty, {}, QPointF(-3, -3)));
    }
}

TEST(PreviewLayout, RulerStepsTicksAndDashes) {
    struct StepCase {
        double dimension, step;
    };
    const StepCase steps[] = {{50, 5}, {50.1, 10}, {100, 10}, {100.5, 20}, {200, 20}, {200.1, 50}};
    for (const StepCase &c : steps) {
        SCOPED_TRACE(c.dimension);
        EXPECT_EQ(rulerStep(c.dimension), c.step);
    }
    // 152 mm: every 20 mm up to 140, major at 0 and 100 (multiples of five steps).
    const std::vector<RulerTick> ticks = rulerTicks(152);
    ASSERT_EQ(ticks.size(), 8u);
    EXPECT_EQ(ticks.back().valueMm, 140);
    for (const RulerTick &tick : ticks)
        EXPECT_EQ(tick.major, tick.valueMm == 0 || tick.valueMm == 100) << tick.valueMm;
    // A dimension that is a whole number of steps ends on a tick.
    EXPECT_EQ(rulerTicks(50).back().valueMm, 50);

    // Dashes of d with gaps of 4, the last one cut at the end; nothing for a point.
    const std::vector<QLineF> dashes = dashedSegments({0, 0}, {20, 0}, 8);
    ASSERT_EQ(dashes.size(), 2u);
    EXPECT_EQ(dashes[0], QLineF(0, 0, 8, 0));
    EXPECT_EQ(dashes[1], QLineF(12, 0, 20, 0));
    EXPECT_TRUE(dashedSegments({5, 5}, {5, 5}, 4).empty());
    const std::vector<QLineF> rect = dashedRectSegments(QRectF(0, 0, 8, 8));
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_EQ(rect[1].p1(), QPointF(8, 0)); // clockwise from the top-left corner
}

TEST(PreviewLayout, PlaceholderFollowsScaleAndShiftsAndAnUnknownResolutionStaysFinite) {
    const PaperLayout layout = paperLayout(400, 300, 152, 102);
    struct Case {
        const char *name;
        std::optional<int> scale, x, y;
        int dpi;
        int overflowBands;
    };
    const Case cases[] = {
        {"all unset", {}, {}, {}, 300, 0},
        {"all 0", 0, 0, 0, 300, 0},
        {"shrunk by 20", -20, {}, {}, 300, 0},
        {"grown by 30", 30, {}, {}, 300, 4},
        {"shifted right and down", {}, 50, 40, 300, 2},
        {"resolution 0", 30, 10, {}, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarginConfig m;
        m.scalePixels = c.scale;
        m.offsetXPixels = c.x;
        m.offsetYPixels = c.y;
        const Placeholder p = photoPlaceholder(layout, 152, 102, m, c.dpi, c.dpi);
        ASSERT_TRUE(std::isfinite(p.rect.left()) && std::isfinite(p.rect.width()) && std::isfinite(p.rect.height()));
        const double k = layout.scale * 25.4 / (c.dpi > 0 ? c.dpi : 300);
        EXPECT_NEAR(p.rect.width(), layout.paper.width() + 2 * c.scale.value_or(0) * k, 1e-6);
        EXPECT_NEAR(p.rect.center().x(), layout.paper.center().x() + c.x.value_or(0) * k, 1e-6);
        EXPECT_EQ(int(p.overflow.size()), c.overflowBands);
        if (!c.scale.value_or(0) && !c.x.value_or(0) && !c.y.value_or(0)) {
            EXPECT_NEAR(p.rect.left(), layout.paper.left(), 1e-9);
            EXPECT_NEAR(p.rect.bottom(), layout.paper.bottom(), 1e-9);
        }
    }
    EXPECT_NEAR(fallbackPhotoFraction(0), 0.9, 1e-12);
    EXPECT_NEAR(fallbackPhotoFraction(50), 1.0, 1e-12);
    EXPECT_NEAR(fallbackPhotoFraction(-50), 0.45, 1e-12);
}

TEST(PreviewPainter, WhatIsDrawnFollowsTheMarginsBleedAndFlags) {
    const QSize box(400, 300);
    const PaperLayout layout = paperLayout(box.width(), box.height(), 152, 102);
    const QRect paper = layout.paper.toAlignedRect().adjusted(3, 3, -3, -3);

    // Ruler: the major tick at 100 mm is 8 long, the minor one at 20 mm 4 long.
    {
        const QImage image = print_preview::render(box, inputs(152, 102));
        const double rulerY = layout.paper.top() - 25;
        const int major = int(layout.paper.left() + 100 * layout.scale);
        const int minor = int(layout.paper.left() + 20 * layout.scale);
        EXPECT_GT(qAlpha(image.pixel(major, int(rulerY + 6))), 0);
        EXPECT_GT(qAlpha(image.pixel(minor, int(rulerY + 2))), 0);
        EXPECT_EQ(qAlpha(image.pixel(minor, int(rulerY + 7))), 0);
        EXPECT_EQ(qAlpha(image.pixel(minor + 2, int(rulerY + 2))), 0) << "a tick every 20 mm, no others";
    }
    // Too little room: nothing at all, rulers included.
    EXPECT_EQ(drawnPixels(print_preview::render(QSize(400, 79), inputs(152, 102))), 0);
    EXPECT_EQ(drawnPixels(print_preview::render(QSize(40, 300), inputs(152, 102))), 0);

    struct Case {
        const char *name;
        print_preview::Inputs in;
        QColor colour;
        QRect area;
        bool present;
        int tolerance = 24;
    };
    MarginConfig exceeding = margins(60, 60, 5, 5);
    print_preview::Inputs exceedingAll = inputs(152, 102, exceeding);
    exceedingAll.safeZone = true;
    exceedingAll.strip = true;
    print_preview::Inputs validAll = inputs(152, 102, margins(5, 5, 5, 5));
    validAll.safeZone = true;
    validAll.strip = true;
    MarginConfig bleedSetOffset = margins(0, 0, 0, 0);
    bleedSetOffset.bleedHorizontalMm = 2;
    bleedSetOffset.bleedVerticalMm = 1.7;
    MarginConfig bleedOnly = bleedSetOffset;
    bleedSetOffset.offsetXPixels = 0;
    MarginConfig shrunk;
    shrunk.scalePixels = -20;
    // Where the scale caption goes: under "↓ BOTTOM", clear of "↑ TOP" and the top ruler.
    const QRect below(170, int(layout.paper.bottom()) + 2, 60, box.height() - int(layout.paper.bottom()) - 2);
    const QRect topGuideRow(paper.left(), int(layout.paper.top() + 0.1 * layout.scale) - 1, paper.width(), 3);
    // Where a horizontal cut line would start, clear of the warning's diagonals and text.
    const QRect cutLineStart(paper.left() + 2, int(layout.paper.center().y()) - 3, 30, 7);
    const QRect warningText(int(layout.paper.center().x()) - 40, int(layout.paper.center().y()) - 14, 80, 28);
    const Case cases[] = {
        {"margins beyond the paper: no safe zone", exceedingAll, kSafeZoneOutline, {}, false},
        {"margins beyond the paper: no cut line", exceedingAll, kWarningRed, cutLineStart, false},
        {"margins beyond the paper: the warning over the photo", exceedingAll, kWarningRed, warningText, true},
        {"margins within: safe zone", validAll, kSafeZoneOutline, paper, true},
        {"margins within: cut line", validAll, kWarningRed, paper, true},
        {"bleed with a pixel offset set to 0: no bands", inputs(152, 102, bleedSetOffset), kBleedOrange, {}, false},
        {"bleed alone: bands and caption", inputs(152, 102, bleedOnly), kBleedOrange, {}, true},
        {"shrunk photo: dashed paper outline",
         inputs(152, 102, shrunk), kPlaceholderGrey,
         QRect(int(layout.paper.left()) - 1, paper.top(), 3, paper.height()), true},
        {"shrunk photo: caption below the paper", inputs(152, 102, shrunk), kPlaceholderCaption, below, true, 10},
        {"photo as the paper: no caption", inputs(152, 102), kPlaceholderCaption, below, false, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = print_preview::render(box, c.in);
        EXPECT_EQ(countColour(image, c.colour, c.area, c.tolerance) > 0, c.present);
    }

    // A guide for a top margin of 0.1 mm, none for 0 (guides in translucent blue).
    const auto guideBlue = [&](double top) {
        const QImage image = print_preview::render(box, inputs(152, 102, margins(top, 0, 0, 0)));
        int blue = 0;
        for (int x = topGuideRow.left(); x <= topGuideRow.right(); ++x)
            for (int y = topGuideRow.top(); y <= topGuideRow.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                blue += c.blue() > c.red() + 30 ? 1 : 0;
            }
        return blue;
    };
    EXPECT_GT(guideBlue(0.1), 0);
    EXPECT_EQ(guideBlue(0), 0);

    // A square printable area takes the vertical cut line.
    {
        print_preview::Inputs square = inputs(100, 100);
        square.strip = true;
        const PaperLayout sq = paperLayout(400, 300, 100, 100);
        const QImage image = print_preview::render(box, square);
        const int cx = int(sq.paper.center().x());
        const int cy = int(sq.paper.center().y());
        EXPECT_GT(countColour(image, kWarningRed, QRect(cx - 2, int(sq.paper.top()) + 4, 5, 20)), 0);
        EXPECT_EQ(countColour(image, kWarningRed, QRect(int(sq.paper.left()) + 4, cy - 2, 20, 5)), 0);
    }
}

// Above and beside the paper stand the rulers and the edge labels alone: the bleed
// caption, the pixel caption, the scissors and a grown or shifted photo keep out of the
// bands between the rulers and the paper, so those bands look as they do for a plain sheet.
TEST(PreviewPainter, NothingCoversTheRulersOrTheTopLabel) {
    const QSize box(400, 300);
    const auto bands = [&](const print_preview::Inputs &in) {
        const PaperLayout layout = paperLayout(box.width(), box.height(), in.widthMm, in.heightMm);
        const QRectF paper = layout.paper;
        // From beyond the rulers' numbers to the ends of their ticks (the photo may come
        // that far; the bleed's outline and "↑ TOP" stand nearer the paper).
        const double ticksEnd = 25 - 8;
        const QImage image = print_preview::render(box, in);
        const int topEnd = int(std::floor(paper.top() - ticksEnd));
        const int leftEnd = int(std::floor(paper.left() - ticksEnd));
        return std::tuple<QImage, QImage, QImage>(
            image.copy(QRect(int(paper.left()), 0, int(paper.width()), topEnd)),
            image.copy(QRect(0, int(paper.top()), leftEnd, int(paper.height()))),
            // "↑ TOP", 8 above the paper.
            image.copy(QRect(int(paper.center().x()) - 40, int(paper.top()) - 26, 80, 18)));
    };
    MarginConfig dnp;
    dnp.bleedHorizontalMm = 2;
    dnp.bleedVerticalMm = 1.7;
    MarginConfig grown;
    grown.scalePixels = 60;
    grown.offsetXPixels = -150;
    grown.offsetYPixels = -90;
    struct Case {
        const char *name;
        double w, h;
        MarginConfig margins;
        bool strip;
    };
    const Case cases[] = {
        {"bleed on an upright strip sheet (vertical cut line)", 102, 152, dnp, true},
        {"bleed on a landscape strip sheet (horizontal cut line)", 152, 102, dnp, true},
        {"a grown photo shifted up and left", 152, 102, grown, false},
        {"a grown photo on an upright sheet", 102, 152, grown, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        print_preview::Inputs busy = inputs(c.w, c.h, c.margins);
        busy.strip = c.strip;
        const auto [top, left, label] = bands(busy);
        const auto [plainTop, plainLeft, plainLabel] = bands(inputs(c.w, c.h));
        EXPECT_EQ(top, plainTop);
        EXPECT_EQ(left, plainLeft);
        // A grown photo lies under the label; nothing else comes near it.
        if (!c.margins.scalePixels) {
            EXPECT_EQ(label, plainLabel);
        }
    }
}

TEST(PreviewPainter, AFailingPaintLeavesTheGreyFrameAndAnUnknownResolutionPaints) {
    const QSize box(400, 300);
    QImage image(box, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setPen(QColor(1, 2, 3));
        int errors = 0;
        const print_preview::SafePainterWrapper wrapper(inputs(152, 102), [&] { ++errors; },
                                                        [] { throw std::runtime_error("broken"); });
        EXPECT_FALSE(wrapper.paint(painter, QSizeF(box)));
        EXPECT_EQ(errors, 1);
        // The painter is left as it was given.
        EXPECT_EQ(painter.pen().color(), QColor(1, 2, 3));
    }
    EXPECT_TRUE(near(image.pixelColor(200, 150), QColor(0xEE, 0xEE, 0xEE), 2));
    EXPECT_TRUE(near(image.pixelColor(2, 150), QColor(0xBD, 0xBD, 0xBD), 30));
    EXPECT_TRUE(near(image.pixelColor(0, 150), QColor(0xEE, 0xEE, 0xEE), 2));

    print_preview::Inputs unknown = inputs(152, 102);
    unknown.dpiHorizontal = 0;
    unknown.dpiVertical = 0;
    unknown.margins.scalePixels = 40;
    unknown.margins.offsetYPixels = -15;
    QImage drawn(box, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    EXPECT_TRUE(print_preview::SafePainterWrapper(unknown, [] { ADD_FAILURE() << "paint failed"; }).paint(painter, QSizeF(box)));
    painter.end();
    EXPECT_GT(countColour(drawn, kPlaceholderGrey), 1000);

    // Equal inputs (an equal size too) repaint nothing; a change of any input does.
    print_preview::Inputs other = inputs(152, 102);
    const print_preview::SafePainterWrapper previous(inputs(152, 102), {});
    EXPECT_FALSE(print_preview::SafePainterWrapper(other, {}).shouldRepaint(previous));
    other.margins.offsetXMm = 0.0;
    EXPECT_TRUE(print_preview::SafePainterWrapper(other, {}).shouldRepaint(previous));
}

TEST(MarginDrag, BandsHitTestsAndNewMargins) {
    // 100 x 100 mm in a 280 x 280 box: 2 px per mm, paper at (40, 40).
    const PaperLayout layout = paperLayout(280, 280, 100, 100);
    ASSERT_EQ(layout.scale, 2);
    const MarginConfig zero = margins(0, 0, 0, 0);
    EXPECT_EQ(bandRect(layout, margins(10, {}, {}, {}), MarginEdge::top), QRectF(40, 54, 200, 12));
    EXPECT_EQ(bandRect(layout, zero, MarginEdge::right), QRectF(234, 40, 12, 200));

    struct Hit {
        const char *name;
        QPointF point;
        std::optional<MarginEdge> edge;
    };
    const Hit hits[] = {
        {"top-left corner takes the top band", {43, 43}, MarginEdge::top},
        {"top side of the top band", {100, 34}, MarginEdge::top},
        {"bottom side of the top band is outside it", {100, 46}, std::nullopt},
        {"left band below the corner", {43, 100}, MarginEdge::left},
        {"bottom-right corner takes the bottom band", {238, 238}, MarginEdge::bottom},
        {"right band", {240, 100}, MarginEdge::right},
        {"middle of the paper", {140, 140}, std::nullopt},
    };
    for (const Hit &h : hits) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(hitTestEdge(layout, zero, h.point), h.edge);
    }

    MarginConfig kept = margins(5, 5, 5, 15);
    kept.bleedHorizontalMm = 2;
    kept.bleedVerticalMm = 1.7;
    kept.offsetXPixels = 7;
    kept.scalePixels = -3;
    struct Drag {
        const char *name;
        MarginEdge edge;
        QPointF delta;
        bool linkTopBottom;
        double top, bottom, left, right;
    };
    const Drag drags[] = {
        {"top 20 px down, linked", MarginEdge::top, {0, 20}, true, 15, 15, 5, 15},
        {"top 20 px down, not linked", MarginEdge::top, {0, 20}, false, 15, 5, 5, 15},
        {"right 20 px right", MarginEdge::right, {20, 0}, true, 5, 5, 5, 5},
        {"right 40 px right stops at 0", MarginEdge::right, {40, 0}, true, 5, 5, 0, 0},
        {"bottom far up stops at a quarter", MarginEdge::bottom, {0, -1000}, true, 25, 25, 5, 15},
        {"under half a snap step", MarginEdge::top, {0, 0.09}, false, 5, 5, 5, 15},
    };
    for (const Drag &d : drags) {
        SCOPED_TRACE(d.name);
        DragRules rules;
        rules.linkTopBottom = d.linkTopBottom;
        const MarginConfig next = calculateNewMargins(kept, d.edge, d.delta, layout, 100, 100, rules);
        EXPECT_NEAR(*next.topMm, d.top, 1e-9);
        EXPECT_NEAR(*next.bottomMm, d.bottom, 1e-9);
        EXPECT_NEAR(*next.leftMm, d.left, 1e-9);
        EXPECT_NEAR(*next.rightMm, d.right, 1e-9);
        // Only the page margins move.
        EXPECT_EQ(next.bleedHorizontalMm, 2);
        EXPECT_EQ(next.bleedVerticalMm, 1.7);
        EXPECT_EQ(next.offsetXPixels, 7);
        EXPECT_EQ(next.scalePixels, -3);
        EXPECT_FALSE(next.offsetYPixels);
    }

    // 152 x 102 mm: left/right stop at 38, top/bottom at 25.5, nothing below 0; unset
    // margins come back set and snapped.
    const PaperLayout wide = paperLayout(400, 300, 152, 102);
    const MarginConfig none;
    EXPECT_NEAR(*calculateNewMargins(none, MarginEdge::left, {5000, 0}, wide, 152, 102, {}).rightMm, 38, 1e-9);
    EXPECT_NEAR(*calculateNewMargins(none, MarginEdge::top, {0, 5000}, wide, 152, 102, {}).bottomMm, 25.5, 1e-9);
    const MarginConfig up = calculateNewMargins(none, MarginEdge::top, {0, -5000}, wide, 152, 102, {});
    EXPECT_EQ(up.topMm, 0.0);
    EXPECT_EQ(up.leftMm, 0.0);
    // Halves go away from zero (a half that is exact in binary, so the rounding is what is seen).
    EXPECT_EQ(_snap(0.25, 0.5), 0.5);
    EXPECT_EQ(_snap(-0.25, 0.5), -0.5);
    EXPECT_NEAR(_snap(1.26, 0.1), 1.3, 1e-12);
    EXPECT_EQ(_snap(0.123, 0), 0.123);
}

TEST(MarginEditor, FieldRules) {
    struct Case {
        const char *name;
        MarginConfig start;
        std::function<void(MarginEditorModel &)> act;
        std::function<void(const MarginEditorModel &)> check;
    };
    MarginConfig fifty = margins(50, 0, 0, 0);
    MarginConfig bleeds;
    bleeds.bleedHorizontalMm = 2.0;
    bleeds.bleedVerticalMm = 0.0;
    MarginConfig pixels;
    pixels.scalePixels = 4;
    pixels.offsetXPixels = 9;
    pixels.offsetYPixels = -2;
    const Case cases[] = {
        {"typing 60 in Top changes nothing", margins(1, 1, 1, 1),
         [](MarginEditorModel &e) { e.type(Field::top, QStringLiteral("60")); },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().topMm, 1.0);
             EXPECT_EQ(e.text(Field::top), QStringLiteral("60"));
         }},
        {"plus at 50.0 stays 50.0", fifty, [](MarginEditorModel &e) { e.step(Field::top, 1); },
         [](const MarginEditorModel &e) { EXPECT_EQ(e.text(Field::top), QStringLiteral("50.0")); }},
        {"minus at 0 stays 0.0", MarginConfig{}, [](MarginEditorModel &e) { e.step(Field::left, -1); },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().leftMm, 0.0);
             EXPECT_EQ(e.text(Field::left), QStringLiteral("0.0"));
             EXPECT_EQ(e.text(Field::right), QStringLiteral("0.0")) << "linked";
         }},
        {"typing 3.5 in Top with T/B linked", margins(1, 1, 1, 1),
         [](MarginEditorModel &e) { e.type(Field::top, QStringLiteral("3.5")); },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().topMm, 3.5);
             EXPECT_EQ(e.margins().bottomMm, 3.5);
             EXPECT_EQ(e.text(Field::bottom), QStringLiteral("3.5"));
             // Not drawn yet: the preview and the buttons still start from 1.
             EXPECT_EQ(e.drawn().topMm, 1.0);
         }},
        {"typing then plus steps from the value drawn", margins(1, 1, 1, 1),
         [](MarginEditorModel &e) {
             e.type(Field::left, QStringLiteral("7"));
             e.step(Field::left, 1);
         },
         [](const MarginEditorModel &e) {
             EXPECT_NEAR(*e.margins().leftMm, 1.1, 1e-9);
             EXPECT_EQ(e.text(Field::left), QStringLiteral("1.1"));
         }},
        {"DNP with H/V linked, offsets limited to 1.7", MarginConfig{},
         [](MarginEditorModel &e) {
             e.dnpPreset();
             e.type(Field::offsetX, QStringLiteral("5"));
             e.submit(Field::offsetY, QStringLiteral("-9"));
         },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().bleedHorizontalMm, 2.0);
             EXPECT_EQ(e.margins().bleedVerticalMm, 1.7);
             EXPECT_TRUE(e.showsOffsets());
             EXPECT_EQ(e.margins().offsetXMm, 1.7);
             EXPECT_EQ(e.text(Field::offsetX), QStringLiteral("1.7"));
             EXPECT_EQ(e.text(Field::offsetY), QStringLiteral("-1.7"));
         }},
        {"bleeds 2.0 and 0 limit offsets to 2.0", bleeds,
         [](MarginEditorModel &e) { for (int i = 0; i < 30; ++i) e.step(Field::offsetX, 1); },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e._getMaxOffset(), 2.0);
             EXPECT_EQ(e.text(Field::offsetX), QStringLiteral("2.0"));
         }},
        {"bleed typed as 1.5 keeps its text, partner rewritten", MarginConfig{},
         [](MarginEditorModel &e) {
             e.type(Field::bleedHorizontal, QStringLiteral("1."));
             e.type(Field::bleedHorizontal, QStringLiteral("1.5"));
         },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.text(Field::bleedHorizontal), QStringLiteral("1.5"));
             EXPECT_EQ(e.text(Field::bleedVertical), QStringLiteral("1.5"));
             EXPECT_EQ(e.margins().bleedVerticalMm, 1.5);
         }},
        {"a bleed typed half way keeps its text", MarginConfig{},
         [](MarginEditorModel &e) { e.type(Field::bleedVertical, QStringLiteral("1.")); },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.text(Field::bleedVertical), QStringLiteral("1."));
             EXPECT_EQ(e.text(Field::bleedHorizontal), QStringLiteral("1.0"));
         }},
        {"a bleed typed beyond 10 is ignored, submitted it is limited", MarginConfig{},
         [](MarginEditorModel &e) {
             e.type(Field::bleedHorizontal, QStringLiteral("12"));
             EXPECT_FALSE(e.margins().bleedHorizontalMm);
             e.submit(Field::bleedHorizontal, QStringLiteral("12"));
         },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().bleedHorizontalMm, 10.0);
             EXPECT_EQ(e.text(Field::bleedHorizontal), QStringLiteral("10.0"));
         }},
        {"pixel rows: typed whole numbers, minus from the drawn value, text that does not read",
         pixels,
         [](MarginEditorModel &e) {
             e.type(Field::x, QStringLiteral("-"));
             e.type(Field::y, QStringLiteral("-12"));
             e.step(Field::scale, -1);
         },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().offsetXPixels, 9);
             EXPECT_EQ(e.margins().offsetYPixels, -12);
             EXPECT_EQ(e.margins().scalePixels, 3);
             // Another field's stored edit shows the stored value again.
             EXPECT_EQ(e.text(Field::x), QStringLiteral("9"));
         }},
        {"pixel rows are held to 10000 either way, typed, submitted or stepped", pixels,
         [](MarginEditorModel &e) {
             e.type(Field::x, QStringLiteral("20000"));
             e.submit(Field::y, QStringLiteral("-20000"));
             e.type(Field::scale, QStringLiteral("10000"));
             e.step(Field::scale, 1);
         },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().offsetXPixels, 10000);
             EXPECT_EQ(e.text(Field::x), QStringLiteral("10000")) << "limited, so rewritten";
             EXPECT_EQ(e.margins().offsetYPixels, -10000);
             EXPECT_EQ(e.margins().scalePixels, 10000) << "plus at the top stays there";
             EXPECT_EQ(margin_limits::problemOf(e.margins()), std::nullopt);
         }},
        {"minus at the bottom of the pixel range stays there", MarginConfig{-10000, 0, 0},
         [](MarginEditorModel &e) { e.step(Field::scale, -1); },
         [](const MarginEditorModel &e) { EXPECT_EQ(e.margins().scalePixels, -10000); }},
        {"a lower bleed limits the offsets again; Off clears them", MarginConfig{},
         [](MarginEditorModel &e) {
             e.dnpPreset();
             e.submit(Field::offsetX, QStringLiteral("1.7"));
             e.submit(Field::offsetY, QStringLiteral("-1.5"));
             e.type(Field::bleedHorizontal, QStringLiteral("1")); // linked: both bleeds 1
             EXPECT_EQ(e.margins().offsetXMm, 1.0);
             EXPECT_EQ(e.margins().offsetYMm, -1.0);
             EXPECT_EQ(e.text(Field::offsetX), QStringLiteral("1.0"));
             EXPECT_EQ(margin_limits::problemOf(e.margins()), std::nullopt);
             e.bleedOff();
         },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().offsetXMm, 0.0) << "set to 0, so applying replaces the stored one";
             EXPECT_EQ(e.margins().offsetYMm, 0.0);
             EXPECT_EQ(e.text(Field::offsetY), QStringLiteral("0.0"));
             EXPECT_FALSE(e.showsOffsets());
             EXPECT_EQ(margin_limits::problemOf(e.margins()), std::nullopt);
             EXPECT_EQ(margin_limits::optionRecordProblem(e.margins().toWindowsOptionsMap()), std::nullopt);
         }},
        {"an offset left unset stays unset when the bleed changes", bleeds,
         [](MarginEditorModel &e) { e.step(Field::bleedHorizontal, -1); },
         [](const MarginEditorModel &e) {
             EXPECT_FALSE(e.margins().offsetXMm.has_value());
             EXPECT_EQ(e.text(Field::offsetX), QString());
         }},
        {"Center sets both pixel offsets to 0", pixels, [](MarginEditorModel &e) { e.center(); },
         [](const MarginEditorModel &e) {
             EXPECT_EQ(e.margins().offsetXPixels, 0);
             EXPECT_EQ(e.margins().offsetYPixels, 0);
             EXPECT_EQ(e.margins().scalePixels, 4);
         }},
        {"Reset All", pixels,
         [](MarginEditorModel &e) {
             e.dnpPreset();
             e.resetAll();
         },
         [](const MarginEditorModel &e) {
             for (int i = 0; i < MarginEditorModel::kFieldCount; ++i)
                 EXPECT_EQ(e.text(Field(i)), i < 3 ? QStringLiteral("0") : QStringLiteral("0.0")) << i;
             EXPECT_FALSE(e.showsOffsets());
             EXPECT_FALSE(e.canStep(Field::offsetX));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarginEditorModel editor(c.start);
        c.act(editor);
        c.check(editor);
    }

    // Opening: pixel fields "0" when unset, millimetre fields empty when unset.
    const MarginEditorModel opened(margins(2.34, {}, {}, {}));
    EXPECT_EQ(opened.texts(), (QStringList{"0", "0", "0", "2.3", "", "", "", "", "", "", ""}));
    // Readouts at the resolution across the margin.
    EXPECT_EQ(MarginEditorModel(margins(25.4, {}, 25.4, {})).marginPixels(Field::top, 600, 300), 300);
    EXPECT_EQ(MarginEditorModel(margins(25.4, {}, 25.4, {})).marginPixels(Field::left, 600, 300), 600);
}

TEST(MarginEditor, TextsTheFieldsTakeAndTheDialogSize) {
    struct Accept {
        MarginFieldValidator::Kind kind;
        const char *text;
        bool accepted;
    };
    const Accept accepts[] = {
        {MarginFieldValidator::Pixels, "-12", true},  {MarginFieldValidator::Pixels, "1.5", false},
        {MarginFieldValidator::Margin, "12.5", true}, {MarginFieldValidator::Margin, "-1", false},
        {MarginFieldValidator::Signed, "-1.5", true}, {MarginFieldValidator::Signed, "1e3", false},
        {MarginFieldValidator::Margin, "", true},     {MarginFieldValidator::Signed, "١", false},
    };
    for (const Accept &a : accepts) {
        SCOPED_TRACE(a.text);
        MarginFieldValidator validator;
        validator.setKind(a.kind);
        QString text = QString::fromUtf8(a.text);
        int position = 0;
        EXPECT_EQ(validator.validate(text, position) == QValidator::Acceptable, a.accepted);
    }
    EXPECT_EQ(MarginEditorModel::readNumber(QStringLiteral(".5")), 0.5);
    EXPECT_FALSE(MarginEditorModel::readNumber(QStringLiteral("1.2.3")));
    EXPECT_FALSE(MarginEditorModel::readWholeNumber(QStringLiteral("99999999999")));

    struct Window {
        double w, h, contentW, contentH;
    };
    const Window windows[] = {{1920, 1080, 950, 800}, {1280, 720, 950, 612}, {700, 600, 650, 550}};
    for (const Window &w : windows) {
        SCOPED_TRACE(w.w);
        EXPECT_EQ(VisualMarginAdjustBackend::contentSize(w.w, w.h), QSizeF(w.contentW, w.contentH));
    }
    VisualMarginAdjustBackend editor;
    QVariantMap arguments{{"config", QVariantMap{{"topMm", 1.7}}},
                          {"mode", "strip"},
                          {"size", QVariantMap{{"name", "2x6"}, {"code", "7"}, {"widthMm", 50.8}, {"heightMm", 152.4}}},
                          {"printer", QVariant()},
                          {"dpi", QVariantList{0, 300}},
                          {"defaultsMode", false}};
    editor.setArguments(arguments);
    EXPECT_EQ(editor.title(), QStringLiteral("Adjust Print Area - 2x6"));
    EXPECT_TRUE(editor.stripPreview());
    EXPECT_FALSE(editor.canTestPrint());
    EXPECT_EQ(editor.dpi(), (QVariantList{300, 300})) << "an unknown resolution counts as 300";
    EXPECT_EQ(editor.result(), (QVariantMap{{"topMm", 1.7}}));
    arguments["defaultsMode"] = true;
    editor.setArguments(arguments);
    EXPECT_EQ(editor.title(), QStringLiteral("Adjust Print Area"));
}
