// libFuzzer target for IppCodec::decode. Whatever the bytes, decoding either succeeds
// within the count limits or throws IppFormatError / IppBoundsError; a decoded message
// either encodes (and that encoding decodes again) or is refused by the encoder as a
// programming error.
#include "ipp/ipp_codec.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

// The codec's warnings would flood the run; the developer log is not part of this target.
void devLog(const QString &) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    IppMessage message;
    try {
        message = IppCodec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const IppFormatError &) {
        return 0;
    } catch (const IppBoundsError &) {
        return 0;
    }
    std::size_t attributes = 0, values = 0;
    for (const IppAttributeGroup &g : message.groups) {
        attributes += g.attributes.size();
        for (const IppAttribute &a : g.attributes)
            values += a.values.size();
    }
    if (message.groups.size() > kIppMaxGroups || attributes > kIppMaxAttributes || values > kIppMaxValues)
        std::abort();

    QByteArray again;
    try {
        again = IppCodec::encode(message);
    } catch (const std::logic_error &) {
        // flattened collections and oversize language texts are not encodable as read
        return 0;
    }
    try {
        IppCodec::decode(again);
    } catch (...) {
        std::abort(); // our own encoding must always decode
    }
    return 0;
}
