#pragma once

#include "platform/parallel.h"

#include <QByteArray>
#include <QImage>

// PNG encoder with a fixed row filter and deflate level: Qt's own encoder can set neither.
// Writes 8-bit RGB, or RGBA when the image has an alpha channel; one frame, no metadata;
// every row Paeth filtered. Large images are filtered and deflated in bands on several
// threads: each band is one run of deflate (libdeflate) at the asked level, ended on a
// byte boundary without closing the stream, so the bands join into one ordinary zlib
// stream that any PNG reader takes.
// With `withResolution` the image's dots per metre go along (pHYs), as a page for a
// printer needs; the image steps' outputs carry none.
// Throws std::runtime_error when zlib fails or the image is null.
namespace png_writer {

QByteArray encodePng(const QImage &image, int compressionLevel = 6,
                     parallel::Priority priority = parallel::Priority::urgent, bool withResolution = false);

} // namespace png_writer
