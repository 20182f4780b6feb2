// The QR placement editor's working copy and canvas, and its placeholder pattern.

#include "imaging/image_steps.h"
#include "ui/settings/qr_placeholder_painter.h"
#include "ui/settings/qr_placement_editor.h"
#include "ui/settings/settings_page_dialogs.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qr_placement_editor;

QrPlacement placement(const QString &anchor, double size, std::optional<double> x = {}, std::optional<double> y = {}) {
    QrPlacement p;
    p.anchor = anchor;
    p.sizeFraction = size;
    p.x = x;
    p.y = y;
    return p;
}

TEST(QrPlacementCanvas, TheSquareStandsWhereThePrintPutsTheCode) {
    // At print size the canvas and the print road agree to the pixel (the print rounds).
    const QrPlacement cases[] = {
        placement("topLeft", 0.13),           placement("topRight", 0.2),   placement("bottomLeft", 0.05),
        placement("bottomRight", 0.3),        placement("somewhere", 0.13), // any other anchor: bottom-right
        placement("topLeft", 0.13, 0.5, 0.25), placement("topLeft", 0.3, 0.95, 0.9), // kept on the print
    };
    for (const QSize print : {QSize(1800, 1200), QSize(1200, 1800)}) {
        for (const QrPlacement &p : cases) {
            SCOPED_TRACE(p.anchor.toStdString() + " " + std::to_string(p.sizeFraction) + " " +
                         std::to_string(print.width()));
            const QRectF square = qrSquare(QSizeF(print), p);
            const auto rects = image_steps::qrCodeRects(print.width(), print.height(),
                                                        image_steps::QrCompositeParams::fromPlacement({}, {}, p));
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_NEAR(square.x(), rects[0].x, 0.5);
            EXPECT_NEAR(square.y(), rects[0].y, 0.5);
            EXPECT_NEAR(square.width(), rects[0].width, 0.5);
        }
    }
    // Anchors on a small canvas, exactly: side 0.1 x 200 = 20, margin 0.03 x 200 = 6.
    const QSizeF canvas(300, 200);
    EXPECT_EQ(qrSquare(canvas, placement("topLeft", 0.1)), QRectF(6, 6, 20, 20));
    EXPECT_EQ(qrSquare(canvas, placement("topRight", 0.1)), QRectF(274, 6, 20, 20));
    EXPECT_EQ(qrSquare(canvas, placement("bottomLeft", 0.1)), QRectF(6, 174, 20, 20));
    EXPECT_EQ(qrSquare(canvas, placement("bottomRight", 0.1)), QRectF(274, 174, 20, 20));
    EXPECT_EQ(qrSquare(canvas, placement("bottomRight", 0.1, 0.5, 0.5)), QRectF(150, 100, 20, 20));
}

TEST(QrPlacementCanvas, TheCanvasFitsTheSpaceByTheSizesShape) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double maxW, maxH, ratio;
        QSizeF fitted;
    } cases[] = {
        {600, 400, 6.0 / 4.0, {600, 400}},  // same shape
        {600, 300, 6.0 / 4.0, {450, 300}},  // a wide space: bound by height
        {600, 600, 6.0 / 4.0, {600, 400}},  // a tall space: bound by width
        {600, 400, 4.0 / 6.0, {400.0 * 4 / 6, 400}},
        {600, 0, 6.0 / 4.0, {0, 0}},        // no height: the ratio of the space is infinite
    };
    for (const auto &c : cases) {
        const QSizeF fitted = fitCanvas(c.maxW, c.maxH, c.ratio);
        EXPECT_NEAR(fitted.width(), c.fitted.width(), 1e-9) << c.maxW << "x" << c.maxH;
        EXPECT_NEAR(fitted.height(), c.fitted.height(), 1e-9) << c.maxW << "x" << c.maxH;
    }
    // A ratio that is not a number takes the height-bound branch.
    EXPECT_EQ(fitCanvas(600, 400, nan).height(), 400);
    EXPECT_EQ(fitCanvas(0, 0, 1.5).height(), 0); // 0 / 0 is not a number either
}

class QrEditor : public ::testing::Test {
protected:
    QrPlacementEditorBackend editor;
    void select(const QString &key) {
        const QVariantList sizes = editor.sizes();
        for (int i = 0; i < sizes.size(); ++i)
            if (sizes[i].toMap().value("key").toString() == key)
                editor.selectSize(i);
    }
    QrPlacements answered() { return fromVariant(editor.result().toList()); }
};

TEST_F(QrEditor, TheSizeListAndTheStateAtOpening) {
    QStringList labels, keys;
    for (const QVariant &size : editor.sizes()) {
        labels << size.toMap().value("label").toString();
        keys << size.toMap().value("key").toString();
    }
    EXPECT_EQ(labels, (QStringList{"6×4 landscape", "4×6 portrait", "2×6 strip", "6×8 portrait", "8×6 landscape",
                                   "7×5 landscape", "5×7 portrait"}));
    EXPECT_EQ(keys, (QStringList{"6x4", "4x6", "2x6", "6x8", "8x6", "7x5", "5x7"}));
    EXPECT_EQ((EditableSize{"", 2.5, 3.5}.key()), "3x4"); // halves away from zero

    // An empty map: nothing customized, the default corner at 13 %.
    editor.setPlacements({});
    EXPECT_EQ(editor.selectedIndex(), 0);
    EXPECT_EQ(editor.customizedText(), "");
    EXPECT_TRUE(editor.customizedKeys().isEmpty());
    EXPECT_FALSE(editor.canReset());
    EXPECT_EQ(editor.percentText(), "13%");
    EXPECT_EQ(editor.square(600, 400, {}), QRectF(600 - 52 - 12, 400 - 52 - 12, 52, 52));

    // Stored fractions outside the slider's range: the slider at its end, the text as stored.
    editor.setPlacements({{"6x4", placement("topLeft", 0.4)}, {"4x6", placement("topLeft", 0.01)}});
    EXPECT_DOUBLE_EQ(editor.sliderValue(), 0.30);
    EXPECT_EQ(editor.percentText(), "40%");
    select("4x6");
    EXPECT_DOUBLE_EQ(editor.sliderValue(), 0.05);
    EXPECT_EQ(editor.percentText(), "1%");
}

TEST_F(QrEditor, EntriesOfOtherSizesAreCountedAndComeBackUnchanged) {
    QrPlacement wall = placement("topRight", 0.21, 0.1, 0.2);
    wall.marginFraction = 0.07;
    const QrPlacements before{{"10x8", wall}, {"4x6", placement("bottomLeft", 0.13)}};
    QrPlacements callers = before;
    editor.setPlacements(callers);
    EXPECT_EQ(editor.customizedText(), "2 customized");
    EXPECT_EQ(editor.customizedKeys(), (QStringList{"10x8", "4x6"}));
    editor.selectSize(int(editableSizes().size())); // no such entry: "10x8" cannot be chosen
    EXPECT_EQ(editor.selectedIndex(), 0);

    editor.snapTo("topLeft"); // a first change of "6x4" adds its entry from the default placement
    EXPECT_EQ(editor.customizedText(), "3 customized");
    const QrPlacements saved = answered();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].first, "10x8");
    EXPECT_EQ(saved[0].second.toMap(), wall.toMap());
    EXPECT_EQ(saved[1].first, "4x6");
    EXPECT_EQ(saved[2].first, "6x4");
    EXPECT_EQ(saved[2].second.toMap(), placement("topLeft", 0.13).toMap());
    // The caller's map is a copy the editor never touches.
    ASSERT_EQ(callers.size(), before.size());
    EXPECT_EQ(callers[1].second.anchor, "bottomLeft");
    // The settings page reads the answer in its order.
    const auto read = settings_dialogs::placementsFromAnswer(editor.result(), before);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 3u);
    EXPECT_EQ(read->back().first, "6x4");
}

TEST_F(QrEditor, DragsStopAtTheEdgesAndCornersOrResetUndoThem) {
    // Canvas 300 x 200, square 0.2 x 200 = 40: the top-left corner stays within 260 x 160.
    const struct {
        double left, top, x, y;
    } drags[] = {
        {-30, 50, 0, 0.25}, {500, 50, 260.0 / 300, 0.25}, {100, -1, 100.0 / 300, 0}, {100, 999, 100.0 / 300, 0.8},
        {120, 80, 0.4, 0.4},
    };
    editor.setSizeFraction(0.2);
    for (const auto &d : drags) {
        editor.dragSquareTo(300, 200, d.left, d.top);
        const QrPlacement now = editor._currentPlacement();
        ASSERT_TRUE(now.isFreeform());
        EXPECT_NEAR(*now.x, d.x, 1e-12) << d.left << "," << d.top;
        EXPECT_NEAR(*now.y, d.y, 1e-12) << d.left << "," << d.top;
        EXPECT_EQ(now.anchor, "bottomRight"); // kept
    }

    // A larger code grows from the kept corner, drawn on the print; the stored position stays.
    editor.dragSquareTo(300, 200, 260, 160);
    editor.setSizeFraction(0.3);
    EXPECT_NEAR(*editor._currentPlacement().x, 260.0 / 300, 1e-12);
    EXPECT_EQ(editor.square(300, 200, {}), QRectF(240, 140, 60, 60));

    editor.snapTo("topRight");
    EXPECT_FALSE(editor._currentPlacement().isFreeform());
    EXPECT_EQ(editor._currentPlacement().anchor, "topRight");
    EXPECT_DOUBLE_EQ(editor._currentPlacement().sizeFraction, 0.3);
    EXPECT_DOUBLE_EQ(editor._currentPlacement().marginFraction, 0.03);

    ASSERT_TRUE(editor.canReset());
    editor.resetCurrent();
    EXPECT_FALSE(editor.canReset());
    EXPECT_EQ(editor.percentText(), "13%");
    EXPECT_TRUE(answered().empty());

    // "6×4 landscape" and "4×6 portrait" keep placements of their own.
    editor.snapTo("topLeft");
    select("4x6");
    EXPECT_EQ(editor._currentPlacement().anchor, "bottomRight");
    EXPECT_LT(editor.ratio(), 1);
    EXPECT_EQ(editor.customizedText(), "1 customized");
}

TEST(QrPlaceholder, ThePatternIsTheSameOnEveryPaintAndAtEverySize) {
    const auto first = QrPlaceholderPainter::pattern();
    EXPECT_EQ(QrPlaceholderPainter::pattern(), first);
    // The three finder rings are always filled; their centres come from the generator.
    for (const auto &[top, left] : {std::pair{0, 0}, std::pair{0, 6}, std::pair{6, 0}})
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (r != 1 || c != 1) {
                    EXPECT_TRUE(first[size_t((top + r) * 9 + left + c)]) << top + r << "," << left + c;
                }

    // Painted at 90 and 180 pixels, each cell's centre shows the same pattern.
    for (const int side : {90, 180}) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QrPlaceholderPainter::paintPattern(painter, side, Qt::black);
        painter.end();
        const double cell = side / 9.0;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c)
                EXPECT_EQ(qGray(image.pixel(int((c + 0.5) * cell), int((r + 0.5) * cell))) < 128,
                          first[size_t(r * 9 + c)])
                    << side << ": " << r << "," << c;
    }
}

} // namespace
