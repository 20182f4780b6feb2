#include "platform/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_writer {

namespace {

struct WriteState {
    QByteArray *out;
    std::string error;
};

void writeData(png_structp png, png_bytep data, png_size_t length) {
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    state->out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushData(png_structp) {}

void onError(png_structp png, png_const_charp message) {
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    state->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

} // namespace

QByteArray encodePng(const QImage &image, int compressionLevel) {
    if (image.isNull())
        throw std::runtime_error("Cannot encode an empty image");

    const bool alpha = image.hasAlphaChannel();
    // Non-premultiplied 8-bit rows in R, G, B(, A) byte order are what libpng expects.
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);

    QByteArray out;
    out.reserve(int(rows.sizeInBytes() / 3) + 1024);
    WriteState state{&out, {}};

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (!png)
        throw std::runtime_error("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("png_create_info_struct failed");
    }

    // Everything libpng may longjmp out of stays below; no C++ object with a destructor is
    // created after setjmp.
    std::vector<png_bytep> rowPointers(size_t(rows.height()));
    for (int y = 0; y < rows.height(); ++y)
        rowPointers[size_t(y)] = const_cast<png_bytep>(rows.constScanLine(y));

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed: " + state.error);
    }

    png_set_write_fn(png, &state, writeData, flushData);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, compressionLevel);
    png_write_info(png, info);
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace png_writer
