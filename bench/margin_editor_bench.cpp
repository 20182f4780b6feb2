// The margin editor's drag step in its largest dialog (950 x 800; the preview box beside
// the 280 px column of fields): the new margins from the pointer move, the rewrite of the
// eleven field texts, and one paint of the preview into an image, over 1,000 moves of the
// top band. Prints the median and the 99th percentile; the target is a median under 4 ms
// and a p99 under 12 ms, so a drag keeps up with a 60 Hz display on software rendering.
#include "ui/printers/margin_editor_model.h"
#include "ui/printers/margin_geometry.h"
#include "ui/printers/print_preview_painter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // 950 wide less the 280 px column and 16 between; 800 high less the preview switches,
    // the divider and the test print row under the box.
    const QSize box(950 - 280 - 16, 800 - 120);
    constexpr double kWidthMm = 152.4;
    constexpr double kHeightMm = 101.6;
    MarginConfig start;
    start.topMm = 3;
    start.bottomMm = 3;
    start.leftMm = 2;
    start.rightMm = 2;
    start.bleedHorizontalMm = 2.0;
    start.bleedVerticalMm = 1.7;
    MarginEditorModel editor(start);
    const margin_geometry::PaperLayout layout =
        margin_geometry::paperLayout(box.width(), box.height(), kWidthMm, kHeightMm);
    QImage image(box, QImage::Format_ARGB32_Premultiplied);

    constexpr int kMoves = 1000;
    std::vector<double> ms;
    ms.reserve(kMoves);
    QElapsedTimer timer;
    for (int i = 0; i < kMoves; ++i) {
        // Down for a while, then back up: the band sweeps its whole range.
        const double dy = (i / 100) % 2 == 0 ? 3.0 : -3.0;
        timer.start();
        const MarginConfig next = margin_geometry::calculateNewMargins(
            editor.drawn(), margin_geometry::MarginEdge::top, QPointF(0, dy), layout, kWidthMm, kHeightMm, {});
        editor.updateMargins(next);
        print_preview::Inputs inputs;
        inputs.widthMm = kWidthMm;
        inputs.heightMm = kHeightMm;
        inputs.margins = editor.drawn();
        inputs.strip = true;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        print_preview::paint(painter, QSizeF(box), inputs);
        painter.end();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
    std::printf("margin editor drag step (%dx%d preview, %d moves): median %.2f ms, p99 %.2f ms "
                "(target: median < 4 ms, p99 < 12 ms)\n",
                box.width(), box.height(), kMoves, median, p99);
    std::printf("last top margin: %s mm\n", qPrintable(editor.text(MarginEditorModel::top)));
    return 0;
}
