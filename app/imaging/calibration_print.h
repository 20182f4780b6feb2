#pragma once

// The calibration sheet: a test image with a grid, rulers, inset frames, corner and centre
// marks and its own dimensions, printed from the margin editor to show how a printer crops
// and shifts the page. Also home of the scaled text renderer the generated prints share.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The text drawn with the 48-pixel font on a transparent image (30 pixels per character,
// or the text's own width when wider), cut to the drawn width plus 4 and 52 pixels high, then enlarged by the integer scale (cubic). An empty text
// gives a null image.
QImage scaledText(const QString &text, const QColor &colour, int scale);

namespace calibration_print {
// "4.00 x 6.00 in  /  101.6 x 152.4 mm (@300dpi)" for 1200 x 1800: always at 300 dpi.
QString measurementText(int width, int height);
// The sheet as PNG bytes (worker body). Throws on a non-positive or oversized sheet.
QByteArray render(int width, int height);
} // namespace calibration_print

class CalibrationPrint {
public:
    // Note the order: height first, then width. Writes
    // "calibration-<W>x<H>-<epoch ms>-<unique>.png" to the temporary folder; any failure is logged
    // as "[CalibrationPrint] Generation failed: ..." and gives no file.
    static QCoro::Task<std::optional<QString>> generate(int height, int width);
};
