// Pictures a design may hold: the designer's preview (Qt's readers) and the printed pass
// (the station's decoder) must read the same formats, SVG and WebP among them.

#include "imaging/image_ops.h"

#include <QByteArray>
#include <QColor>
#include <QImageReader>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(PassPictures, PreviewAndPrintReadSvgAndWebp) {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char *format : {"svg", "webp", "png", "jpg", "bmp"})
        EXPECT_TRUE(formats.contains(format)) << format << " (Debian: libqt6svg6, qt6-image-formats-plugins)";

    // A logo as a designer would pick it, decoded by the printing side.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
               R"(<rect width="40" height="20" fill="#F57C00"/></svg>)");
    file.close();
    const QImage logo = image_ops::decodeFile(path);
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(40, 20));
    EXPECT_EQ(QColor(logo.pixel(20, 10)).name(), "#f57c00");
}

} // namespace
