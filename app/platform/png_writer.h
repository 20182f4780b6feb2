#pragma once

#include "platform/parallel.h"

#include <QByteArray>
#include <QImage>

#include <memory>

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

// One image's encoding, kept so that the next image that shares most of its rows (the
// same picture with a code drawn over it, or the very same picture under another name)
// need not filter and deflate those rows again. It holds the pixels (shared, not copied)
// and the deflated bands.
class Encoding;
// How many of an encoding's bands were taken over from the one it was made like.
int reusedBands(const Encoding &encoding);

// `like`: an earlier encoding whose bands are taken over wherever the rows they cover
// (and the row above them, which the filter reads) are the same; the bytes are exactly
// those of a fresh encoding. `kept`: receives this image's encoding for a later call.
QByteArray encodePng(const QImage &image, int compressionLevel = 6,
                     parallel::Priority priority = parallel::Priority::urgent, bool withResolution = false,
                     const Encoding *like = nullptr, std::shared_ptr<const Encoding> *kept = nullptr);

} // namespace png_writer
