#pragma once

// Pixel helpers shared by the image steps and the generated prints: bounded decoding,
// resampling and text fonts. Everything here is reentrant;
// the steps call it from worker threads.

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace image_ops {

// Colours of the generated prints.
namespace palette {
inline const QColor white{255, 255, 255};
inline const QColor black{0, 0, 0};
inline const QColor lightGrey{210, 210, 210};
inline const QColor grey{100, 100, 100};
inline const QColor darkGrey{80, 80, 80};
inline const QColor paleGrey{180, 180, 180};
inline const QColor orange{245, 124, 0};
inline const QColor red{200, 0, 0};
} // namespace palette

// Decoded images are bounded at 100 megapixels; anything larger is refused before its
// pixels are allocated.
inline constexpr qint64 kMaxDecodedPixels = 100'000'000;

// Qt's reader refuses images over 256 MiB by default, below a 100 megapixel photo at 32
// bits a pixel. The limit is one process-wide value that every reader on every thread
// reads, so it is raised once, on the app thread as the application object is made (and
// through this call, which is safe from any thread, by whoever decodes before that).
inline constexpr int kImageAllocationLimitMiB = 400;
void raiseImageAllocationLimit();

// Why a decode failed, for the log; the steps report their own fixed texts.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes encoded bytes (format from the content). The EXIF orientation, when present and
// not 1, is applied here: the image comes back upright. Our own PNG output never carries
// an orientation, so a step that decodes an earlier step's output does not turn it again.
// Truncated JPEG data, empty input, unknown formats and images over the bound throw
// DecodeError. The result is Format_RGB32 or Format_ARGB32 (alpha kept).
QImage decode(const QByteArray &bytes);
// The same, but a JPEG that will only be shown smaller is decoded at the smallest of
// libjpeg's DCT scales (1/8, 1/4, 1/2) that still gives at least `atLeast` pixels upright
// in both directions; other formats, and a JPEG that is not that much larger, decode whole.
QImage decodeAtLeast(const QByteArray &bytes, QSize atLeast);
// True when the bytes begin as a JPEG file does (SOI and a marker), whatever the file is
// called.
bool isJpeg(QByteArrayView bytes);
// True when the bytes begin with PNG's signature.
bool isPng(QByteArrayView bytes);
// Where the picture ends: after a JPEG's end-of-image marker or a PNG's IEND chunk, so
// whatever follows it can be dropped; none when the picture is cut short. Other kinds
// are left to the decoder (their whole size).
std::optional<qsizetype> pictureEnd(QByteArrayView image);
// The picture without padding, byte for byte what a decoder or a printer reads of it. A
// JPEG keeps its frame, tables, restart interval and scans (their data with its restart
// markers) and the JFIF, EXIF, XMP, ICC profile and Adobe blocks; a PNG its critical chunks
// (IDAT only with data), its transparency and its colour and size chunks (iCCP, sRGB, gAMA,
// cHRM, sBIT, pHYs, eXIf), each of those once and only with a length a decoder takes.
// Comments, other application segments and chunks, fill bytes, and whatever follows the end
// are left out, so no pixel, orientation or colour profile changes. None when a JPEG or PNG
// is cut short; other kinds come back whole.
std::optional<QByteArray> pictureOnly(QByteArrayView image);
// False for a JPEG whose segments end before its end marker, or a PNG without IEND: a
// picture cut short, which would print as a grey block.
bool looksComplete(QByteArrayView image);
// The same for a file, read without copying it; false when it cannot be read.
bool fileLooksComplete(const QString &path);
// Why encoded bytes cannot give their whole picture, told without decoding them: a JPEG or
// PNG cut short, or a format no image reader of this machine knows (HEIC, say). None for
// empty bytes, which callers tell apart themselves.
enum class PictureProblem { cutShort, unknownFormat };
std::optional<PictureProblem> pictureProblem(const QByteArray &bytes);
// The upright size of a JPEG (its frame turned by the EXIF orientation) from its header,
// without decoding pixels; an invalid size for anything else or an unreadable header.
QSize jpegUprightSize(const QByteArray &bytes);
// Picture files read from disk are bounded too: a few hundred megabytes hold any picture
// within the pixel bound.
inline constexpr qint64 kMaxImageFileBytes = 200 * 1024 * 1024;
// Reads and decodes a regular file of at most kMaxImageFileBytes (same rules); a FIFO,
// a device or a larger file throws DecodeError without being read.
QImage decodeFile(const QString &path);

// Round half away from zero. Values from outside (fractions, millimetres) can be absurd:
// they are held within +-1e9 and NaN counts as 0, so the result is always a valid int.
inline int roundInt(double value) {
    if (value != value)
        return 0;
    return int(std::lround(std::clamp(value, -1e9, 1e9)));
}

// Resamplers. Cubic is a separable Catmull-Rom filter (widened when shrinking);
// bilinear is Qt's smooth transformation; nearest keeps hard edges (QR codes).
QImage resizeCubic(const QImage &image, int width, int height);
// The rectangle `part` of resizeCubic(image, width, height), without resampling what lies
// around it (a bleed keeps only the middle of its enlargement).
QImage resizeCubicPart(const QImage &image, int width, int height, const QRect &part);
QImage resizeBilinear(const QImage &image, int width, int height);
QImage resizeNearest(const QImage &image, int width, int height);

// A new opaque canvas of the given colour ("3-channel" image).
QImage canvas(int width, int height, QColor fill = Qt::white);
// Blends src over dst by src's alpha with src's top-left at (x, y); outside pixels drop.
void drawOver(QImage &dst, const QImage &src, int x, int y);
// A copy of a rectangle, cut at the right and bottom edges.
QImage crop(const QImage &image, int x, int y, int width, int height);

// Liberation Sans, loaded from its file once, at a pixel size (stands in for the bitmap
// Arial fonts of 24 and 48 pixels).
QFont textFont(int pixelSize);
// Draws text with its top-left at (x, y), no wrapping; what runs past the edge is cut.
void drawText(QImage &image, const QString &text, int x, int y, int pixelSize, QColor colour);

} // namespace image_ops
