// The designer's layer box: drags in canvas pixels, reports in fractions of the canvas.

#include "imaging/pass_layer_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kEps = 1e-9;

LayerBox::Inputs box(double x, double y, double w, double h, double rotation = 0) {
    return LayerBox::Inputs{.canvasWidth = 300, .canvasHeight = 900, .x = x, .y = y, .width = w, .height = h,
                            .rotation = rotation};
}

struct ResizeCase {
    const char *name;
    double rotation;
    LayerBox::Corner corner;
    double dx, dy;
    double x, y, w, h; // expected own values after the drag
};

class LayerBoxResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(LayerBoxResize, SizeFollowsTheBoxAxesAndPositionThePointer) {
    const ResizeCase &c = GetParam();
    LayerBox b(box(100, 100, 100, 50, c.rotation));
    b.resize(c.corner, c.dx, c.dy);
    EXPECT_NEAR(b.x(), c.x, kEps);
    EXPECT_NEAR(b.y(), c.y, kEps);
    EXPECT_NEAR(b.width(), c.w, kEps);
    EXPECT_NEAR(b.height(), c.h, kEps);
    EXPECT_EQ(b.rotation(), c.rotation); // a resize never turns the box
}

constexpr double kQuarter = std::numbers::pi / 2;

INSTANTIATE_TEST_SUITE_P(
    Corners, LayerBoxResize,
    ::testing::Values(
        ResizeCase{"bottomRightGrows", 0, LayerBox::bottomRight, 10, 5, 100, 100, 110, 55},
        ResizeCase{"topLeftShrinks", 0, LayerBox::topLeft, 10, 5, 110, 105, 90, 45},
        ResizeCase{"topRightMovesOnlyTop", 0, LayerBox::topRight, 10, 5, 100, 105, 110, 45},
        ResizeCase{"bottomLeftMovesOnlyLeft", 0, LayerBox::bottomLeft, 10, 5, 110, 100, 90, 55},
        // Past the minimum the size stays at 20 px and the box slides with the pointer.
        ResizeCase{"topLeftPastMinimumSlides", 0, LayerBox::topLeft, 200, 100, 300, 200, 20, 20},
        ResizeCase{"bottomRightPastMinimumHolds", 0, LayerBox::bottomRight, -500, -500, 100, 100, 20, 20},
        // Turned a quarter clockwise, the box's own x axis points down the screen.
        ResizeCase{"quarterTurnDownIsWider", kQuarter, LayerBox::bottomRight, 0, 10, 100, 100, 110, 50},
        ResizeCase{"quarterTurnRightIsLower", kQuarter, LayerBox::bottomRight, 10, 0, 100, 100, 100, 40},
        ResizeCase{"quarterTurnMinimumSlides", kQuarter, LayerBox::topLeft, 0, 300, 100, 400, 20, 50}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LayerBox, RotationFollowsHorizontalMovementAndIsNeverWrapped) {
    LayerBox b(box(0, 0, 50, 50));
    b.rotate(700); // 7 rad, past 2 pi
    EXPECT_NEAR(b.rotation(), 7.0, kEps);
    b.rotate(-750);
    EXPECT_NEAR(b.rotation(), -0.5, kEps);
    EXPECT_NEAR(b.fractions().rotation, -0.5, kEps);
}

TEST(LayerBox, ReportsFractionsOfTheCanvas) {
    struct Case {
        LayerBox::Inputs in;
        LayerBox::Fractions out;
    };
    const Case cases[] = {
        {box(0, 0, 300, 900), {0, 0, 1, 1, 0}},
        {box(30, 90, 150, 45, 0.25), {0.1, 0.1, 0.5, 0.05, 0.25}},
        // Boxes are not held inside the canvas.
        {box(-150, 1800, 600, 90), {-0.5, 2, 2, 0.1, 0}},
    };
    for (const Case &c : cases) {
        const LayerBox::Fractions f = LayerBox(c.in).fractions();
        EXPECT_NEAR(f.x, c.out.x, kEps);
        EXPECT_NEAR(f.y, c.out.y, kEps);
        EXPECT_NEAR(f.width, c.out.width, kEps);
        EXPECT_NEAR(f.height, c.out.height, kEps);
        EXPECT_NEAR(f.rotation, c.out.rotation, kEps);
    }
}

TEST(LayerBox, HandlesTurnWithTheBoxButTheHitAreaDoesNot) {
    // 100 x 100 at (100, 100), turned 45 degrees: its corners stick out past the square.
    LayerBox b(box(100, 100, 100, 100, std::numbers::pi / 4));
    const QPointF top = b.corner(LayerBox::topLeft);
    EXPECT_NEAR(top.x(), 150, 1e-6);
    EXPECT_NEAR(top.y(), 150 - 100 / std::sqrt(2.0), 1e-6);
    const QPointF handle = b.rotationPoint();
    EXPECT_NEAR(handle.x(), 150 + (50 + 24) / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(handle.y(), 150 - (50 + 24) / std::sqrt(2.0), 1e-6);

    EXPECT_FALSE(b.hits(top)) << "a drawn corner outside the unturned rectangle takes no tap";
    EXPECT_TRUE(b.hits(QPointF(102, 102))) << "an empty spot inside the unturned rectangle does";
    EXPECT_EQ(b.hitArea(), QRectF(100, 100, 100, 100));
}

TEST(LayerBox, RebuildsDuringADragKeepTheBoxUnlessTheInputsChange) {
    LayerBox b(box(10, 10, 100, 50));
    b.move(5, 7);
    b.rotate(20);

    // The designer rebuilds with the inputs it gave before (it stores drags without a
    // redraw): the box keeps what the drag made.
    b.setInputs(box(10, 10, 100, 50));
    EXPECT_EQ(b.x(), 15);
    EXPECT_EQ(b.y(), 17);
    EXPECT_NEAR(b.rotation(), 0.2, kEps);

    // A new canvas size alone is no new box.
    LayerBox::Inputs wider = box(10, 10, 100, 50);
    wider.canvasWidth = 600;
    b.setInputs(wider);
    EXPECT_EQ(b.x(), 15);
    EXPECT_NEAR(b.fractions().x, 15.0 / 600, kEps);

    // Any box value that differs replaces all five.
    LayerBox::Inputs moved = wider;
    moved.height = 60;
    b.setInputs(moved);
    EXPECT_EQ(b.x(), 10);
    EXPECT_EQ(b.y(), 10);
    EXPECT_EQ(b.height(), 60);
    EXPECT_EQ(b.rotation(), 0);
}

} // namespace
