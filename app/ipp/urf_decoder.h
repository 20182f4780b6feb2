#pragma once

// Apple raster ("URF", magic "UNIRAST") as phones send it to the virtual printers: the
// first page decoded to 8-bit RGB, white margins trimmed, handed back as an image or JPEG.
//
//   std::optional<QByteArray> jpeg = UrfDecoder::decodeToJpeg(document);
//   std::optional<UrfDimensions> header = UrfDecoder::getDimensions(document);
//
// No state; decoding runs on the caller's thread and holds it for the length of the page
// (the received-job queue calls it on a worker, one document at a time).

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

struct UrfDimensions {
    int width = 0;
    int height = 0;
    int dpi = 0;
};

class UrfDecoder {
public:
    static constexpr int kHeaderBytes = 44;
    static constexpr int kMaxSide = 30000;
    // Largest page decoded; a bigger header is refused before anything is allocated.
    static constexpr qint64 kMaxPixels = 100'000'000;
    static constexpr int kJpegQuality = 95;

    // The first page as RGB888 with its white margins trimmed; a null image when the input
    // is not accepted (not URF, unsupported depth, size out of bounds, more rows than its
    // data can hold, or no memory for the page).
    static QImage decode(QByteArrayView data);
    // decode(), encoded as JPEG at quality 95; none when decode() gives a null image.
    static std::optional<QByteArray> decodeToJpeg(QByteArrayView data);
    // The first page's header only; none when shorter than the header, not "UNIRAST", or
    // with a width or height of 0 or above kMaxSide. Bits per pixel are not examined.
    static std::optional<UrfDimensions> getDimensions(QByteArrayView data);

    // The most rows `encodedBytes` bytes of line groups can produce: each group repeats its
    // line at most 256 times and needs a repeat byte and a code, but the last one may stop
    // after its repeat byte.
    static qint64 _maxRowsFor(qint64 encodedBytes);
    // Trims white margins; a trimmed page is scaled uniformly to cover the full page and
    // the overflow cut equally on both sides, so the picture is never stretched.
    static QImage _trimMargins(const QImage &page);
};
