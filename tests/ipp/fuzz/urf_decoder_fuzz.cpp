// libFuzzer target for UrfDecoder. Whatever the bytes, decode() gives a null image or a
// page of the header's size, getDimensions() agrees with it, and nothing reads outside the
// input (ASan). Headers that ask for big pages are only read, to keep runs fast.
#include "ipp/urf_decoder.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

void devLog(const QString &) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<UrfDimensions> dims = UrfDecoder::getDimensions(bytes);
    if (dims && qint64(dims->width) * dims->height > 4'000'000)
        return 0;
    const QImage image = UrfDecoder::decode(bytes);
    if (image.isNull())
        return 0;
    if (!dims || image.width() != dims->width || image.height() != dims->height)
        std::abort();
    if (image.format() != QImage::Format_RGB888)
        std::abort();
    return 0;
}
