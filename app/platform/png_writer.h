#pragma once

#include <QByteArray>
#include <QImage>

// PNG encoder with a fixed row filter and deflate level: Qt's own encoder can set neither.
// Writes 8-bit RGB, or RGBA when the image has an alpha channel; one frame, no metadata.
// Throws std::runtime_error when libpng fails or the image is null.
namespace png_writer {

QByteArray encodePng(const QImage &image, int compressionLevel = 6);

} // namespace png_writer
