// The received-job road's own checks on documents (gzip within its bound, images cut
// short told from whole ones, what a picture keeps of what it holds), and the queue the
// documents wait in: one road at a time, in arrival order, bounded by what it holds.
#include "server/received_ipp_job.h"

#include "imaging/image_ops.h"

#include "phone_test_util.h"
#include "support/sample_photo.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QColorSpace>
#include <QImageWriter>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

using phone_test::encoded;
using phone_test::gzipOf;
using testing_support::LogCapture;
using testing_support::waitUntil;

TEST(ReceivedDocument, ImagesCutShortAreToldFromWholeOnes) {
    const QImage photo = sample_photo::wavyPhoto(320, 240, 4);
    const QByteArray jpeg = encoded(photo, "JPEG");
    const QByteArray withThumbnail = sample_photo::withExifOrientation(jpeg, 6);
    const QByteArray png = encoded(photo, "PNG");
    const struct {
        const char *what;
        QByteArray bytes;
        bool complete;
    } cases[] = {
        {"JPEG", jpeg, true},
        {"JPEG with an EXIF block", withThumbnail, true},
        {"JPEG with a clip after its end", jpeg + QByteArray("\xFF\xDA\x00\x10 motion clip \xFF\xD8", 20), true},
        {"JPEG cut in its scan", jpeg.left(jpeg.size() * 2 / 3), false},
        {"JPEG cut in its header", jpeg.left(20), false},
        {"JPEG without its last byte", jpeg.chopped(1), false},
        {"PNG", png, true},
        {"PNG cut short", png.left(png.size() / 2), false},
        {"something else", QByteArray("GIF89a"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReceivedIppJob::looksComplete(c.bytes), c.complete) << c.what;
}

namespace {

// A PNG chunk (length, type, data, CRC).
QByteArray pngChunk(const char *type, const QByteArray &data) {
    QByteArray chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((quint32(data.size()) >> shift) & 0xFF);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += char((crc >> shift) & 0xFF);
    return chunk;
}

// Where the PNG's first chunk of that type begins.
qsizetype pngChunkAt(const QByteArray &png, const char *type) {
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qint64 length = (qint64(uchar(png[at])) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
                              uchar(png[at + 3]);
        if (png.mid(at + 4, 4) == type)
            return at;
        at += 12 + qsizetype(length);
    }
    return -1;
}

QByteArray insertedAt(const QByteArray &bytes, qsizetype at, const QByteArray &inserted) {
    return bytes.left(at) + inserted + bytes.mid(at);
}

// A JPEG segment: marker, length, payload.
QByteArray jpegSegment(uchar marker, const QByteArray &payload) {
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

// Where each segment of the JPEG begins, from the first after SOI up to its first scan.
std::vector<qsizetype> jpegSegmentsAt(const QByteArray &jpeg) {
    std::vector<qsizetype> at;
    for (qsizetype i = 2; i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF;) {
        at.push_back(i);
        if (uchar(jpeg[i + 1]) == 0xDA)
            break;
        i += 2 + ((uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]));
    }
    return at;
}

// A JPEG of the picture with restart markers every two rows of blocks, or in CMYK (with its
// Adobe block), neither of which Qt's writer makes.
QByteArray libjpegOf(const QImage &picture, bool cmyk) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    return sample_photo::libjpegBytes(
        rgb.width(), rgb.height(), cmyk ? 4 : 3,
        [&](int y, unsigned char *samples) {
            const uchar *in = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x) {
                if (!cmyk) {
                    std::memcpy(samples + x * 3, in + x * 3, 3);
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    samples[x * 4 + c] = uchar(255 - in[x * 3 + c]);
                samples[x * 4 + 3] = uchar(x % 64);
            }
        },
        cmyk ? 0 : 2);
}

// An interlaced (Adam7) RGB PNG, which Qt's writer does not make.
QByteArray interlacedPngOf(const QImage &picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), qsizetype(n));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (int y = 0; y < rgb.height(); ++y)
        rows.push_back(const_cast<png_bytep>(rgb.constScanLine(y)));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray written(const QImage &image, const char *format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// A picture as decoders see it: upright pixels (our decoder, as the print road) and Qt's own
// reading, with its colour profile.
struct Seen {
    QImage upright;
    QImage qt;
    QColorSpace colorSpace;
    bool operator==(const Seen &o) const { return upright == o.upright && qt == o.qt && colorSpace == o.colorSpace; }
};
Seen seen(const QByteArray &bytes) {
    const QImage qt = QImage::fromData(bytes);
    return {image_ops::decode(bytes), qt, qt.colorSpace()};
}

} // namespace

// What a received picture keeps: every kind a phone or a camera sends is kept whole, byte
// for byte, and decodes as it did; whatever was stuffed inside it or sent after its end is
// left out, so it comes back as the picture it was.
TEST(ReceivedDocument, APictureKeepsWhatDecodersReadAndNothingElse) {
    const QImage photo = sample_photo::wavyPhoto(320, 240, 5);
    const QByteArray jpeg = encoded(photo, "JPEG");
    const QByteArray sideways = sample_photo::withExifOrientation(jpeg, 6); // an EXIF block holding a thumbnail JPEG
    QImage inP3 = photo;
    inP3.setColorSpace(QColorSpace::DisplayP3);
    const QByteArray jpegP3 = encoded(inP3, "JPEG");
    const QByteArray png = encoded(photo, "PNG");
    QImage deep = photo.convertToFormat(QImage::Format_RGBA64);
    deep.setPixelColor(3, 4, QColor::fromRgba64(qRgba64(0x1234, 0x5678, 0x9abc, 0xffff)));
    QImage palette = photo.convertToFormat(QImage::Format_Indexed8);
    palette.setColor(0, qRgba(10, 20, 30, 0)); // a transparent entry: tRNS
    QByteArray srgbChromaticities; // white point, red, green, blue; x and y times 100000
    for (const quint32 v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            srgbChromaticities += char((v >> shift) & 0xFF);
    const QByteArray withColourChunks = insertedAt(
        png, pngChunkAt(png, "IDAT"),
        pngChunk("gAMA", QByteArray("\x00\x00\xb1\x8f", 4)) + pngChunk("cHRM", srgbChromaticities) +
            pngChunk("sBIT", QByteArray("\x08\x08\x08", 3)) + pngChunk("eXIf", QByteArray("MM\x00\x2a\x00\x00\x00\x08\x00\x00", 10)));

    const struct {
        const char *what;
        QByteArray bytes;
    } whole[] = {
        {"JPEG", jpeg},
        {"JPEG with EXIF orientation 6", sideways},
        {"JPEG with an ICC profile", jpegP3},
        {"progressive JPEG", written(photo, "JPEG", true)},
        {"JPEG with restart markers", libjpegOf(photo, false)},
        {"CMYK JPEG with its Adobe block", libjpegOf(photo, true)},
        {"PNG", png},
        {"16-bit PNG", encoded(deep, "PNG")},
        {"interlaced PNG", interlacedPngOf(photo)},
        {"palette PNG with a transparent colour", encoded(palette, "PNG")},
        {"PNG with an ICC profile", encoded(inP3, "PNG")},
        {"PNG with gamma, chromaticities, significant bits and EXIF", withColourChunks},
    };
    for (const auto &c : whole) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(QImage::fromData(c.bytes).isNull());
        const std::optional<QByteArray> kept = ReceivedIppJob::pictureOnly(c.bytes);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), c.bytes.size());
        EXPECT_TRUE(*kept == c.bytes);
    }
    EXPECT_TRUE(QByteArray(whole[2].bytes).contains("ICC_PROFILE"));
    EXPECT_TRUE(QByteArray(whole[4].bytes).contains("\xFF\xD1"));
    EXPECT_EQ(uchar(whole[7].bytes[24]), 16) << "16 bits a sample";
    EXPECT_EQ(uchar(whole[8].bytes[28]), 1) << "Adam7";
    EXPECT_GE(pngChunkAt(whole[9].bytes, "tRNS"), 0);
    EXPECT_GE(pngChunkAt(whole[10].bytes, "iCCP"), 0);

    // Padding inside the picture and after it: left out, down to the byte.
    QByteArray fill = jpeg.left(2);
    const std::vector<qsizetype> segments = jpegSegmentsAt(jpeg);
    for (size_t k = 0; k < segments.size(); ++k)
        fill += QByteArray(5, '\xFF') + jpeg.mid(segments[k], (k + 1 < segments.size() ? segments[k + 1] : jpeg.size()) - segments[k]);
    const QByteArray comments = jpegSegment(0xFE, QByteArray(65533, 'c')).repeated(3);
    const QByteArray otherApps = jpegSegment(0xED, "Photoshop 3.0" + QByteArray(1000, '\0')) +
                                 jpegSegment(0xE2, "MPF" + QByteArray(5000, 'm')) + jpegSegment(0xE1, "Something else") +
                                 jpegSegment(0xE0, "JFXX" + QByteArray(2000, 't')) + jpegSegment(0xEB, QByteArray(60000, 'j'));
    const qsizetype afterExif = 2 + 4 + ((uchar(sideways[4]) << 8) | uchar(sideways[5])) - 2;
    const QByteArray secondExif = sample_photo::withExifOrientation(QByteArray("\xFF\xD8", 2), 3).mid(2);
    const qsizetype iccAt = jpegP3.indexOf("ICC_PROFILE") - 4;
    const QByteArray iccSegment = jpegP3.mid(iccAt, 2 + ((uchar(jpegP3[iccAt + 2]) << 8) | uchar(jpegP3[iccAt + 3])));
    const qsizetype idat = pngChunkAt(png, "IDAT");
    const qsizetype headerEnd = pngChunkAt(png, "IHDR") + 12 + 13;
    const QByteArray gammaPng = insertedAt(png, idat, pngChunk("gAMA", QByteArray("\x00\x00\xb1\x8f", 4)));
    const struct {
        const char *what;
        QByteArray padded;
        QByteArray picture;
    } padded[] = {
        {"JPEG with comments", insertedAt(jpeg, 2, comments), jpeg},
        {"JPEG with other application blocks", insertedAt(jpeg, 2, otherApps), jpeg},
        {"JPEG with fill bytes before each marker", fill, jpeg},
        {"JPEG with a second EXIF block", insertedAt(sideways, afterExif, secondExif), sideways},
        {"JPEG with its ICC profile twice", insertedAt(jpegP3, iccAt, iccSegment), jpegP3},
        {"JPEG and zeros after its end", jpeg + QByteArray(4096, '\0'), jpeg},
        {"JPEG with a motion clip after its end", jpeg + QByteArray("\xFF\xDA\x00\x10 motion clip \xFF\xD8", 20), jpeg},
        {"PNG with text and private chunks", insertedAt(png, headerEnd, pngChunk("tEXt", "Comment\0" + QByteArray(9000, 'x')) +
                                                                       pngChunk("zTXt", QByteArray(3000, 'z')) +
                                                                       pngChunk("vpAd", QByteArray(70000, 'p'))),
         png},
        {"PNG with its size twice and a gamma too long", insertedAt(gammaPng, pngChunkAt(gammaPng, "IDAT"),
                                                                    pngChunk("pHYs", QByteArray("\0\0\0\x01\0\0\0\x01\0", 9)) +
                                                                        pngChunk("gAMA", QByteArray(100, 'g'))),
         gammaPng},
        {"PNG with empty image data chunks", insertedAt(png, idat, pngChunk("IDAT", {}).repeated(50)), png},
        {"PNG and another PNG", png + png, png},
    };
    for (const auto &c : padded) {
        SCOPED_TRACE(c.what);
        const std::optional<QByteArray> kept = ReceivedIppJob::pictureOnly(c.padded);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), c.picture.size()) << "from " << c.padded.size();
        EXPECT_TRUE(*kept == c.picture);
        EXPECT_TRUE(seen(*kept) == seen(c.padded)) << "the same pixels, orientation and colour profile";
    }

    // Cut short, it is no picture; other kinds are left to their decoder, whole.
    const QByteArray withoutEnd = png.chopped(12);
    QByteArray overlong = png;
    overlong[8] = '\x7f'; // the header chunk claims two gigabytes
    const struct {
        const char *what;
        QByteArray bytes;
    } cut[] = {
        {"JPEG cut in its scan", jpeg.left(jpeg.size() * 2 / 3)},
        {"JPEG cut in a segment", jpeg.left(40)},
        {"PNG without IEND", withoutEnd},
        {"PNG whose only IEND is a text", withoutEnd + pngChunk("tEXt", QByteArray("Comment\0IEND", 12))},
        {"PNG with a chunk longer than the file", overlong},
    };
    for (const auto &c : cut)
        EXPECT_FALSE(ReceivedIppJob::pictureOnly(c.bytes)) << c.what;
    EXPECT_EQ(ReceivedIppJob::pictureOnly("GIF89a....tail"), QByteArray("GIF89a....tail"));
}

TEST(ReceivedDocument, GzipWithinItsBound) {
    const QByteArray text = QByteArray("phone photo ").repeated(5000);
    EXPECT_EQ(ReceivedIppJob::gunzip(gzipOf(text)), text);
    // Members one after another make one document.
    EXPECT_EQ(ReceivedIppJob::gunzip(gzipOf(text) + gzipOf(QByteArray("tail"))), text + "tail");
    EXPECT_EQ(ReceivedIppJob::gunzip(gzipOf(text), text.size()), text) << "exactly at the bound";

    QByteArray corrupt = gzipOf(text);
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x5A);
    const struct {
        const char *what;
        QByteArray bytes;
        qint64 bound;
    } refused[] = {
        {"over the bound", gzipOf(text), text.size() - 1},
        {"cut short", gzipOf(text).left(100), ReceivedIppJob::kMaxDecompressedBytes},
        {"corrupt", corrupt, ReceivedIppJob::kMaxDecompressedBytes},
    };
    for (const auto &r : refused)
        EXPECT_THROW(ReceivedIppJob::gunzip(r.bytes, r.bound), std::runtime_error) << r.what;
}

TEST(ReceivedDocument, RoomIsPromisedForTheUnpackedSizeAndAPictureKeepsAtMostFourBytesAPixel) {
    const QByteArray text = QByteArray("phone photo ").repeated(5000);
    QByteArray lying = gzipOf(text);
    std::memset(lying.data() + lying.size() - 4, 0, 4); // says it unpacks to nothing
    QByteArray huge = gzipOf(text);
    std::memset(huge.data() + huge.size() - 4, 0xFF, 4); // says 4 GiB
    const struct {
        const char *what;
        QByteArray document;
        qint64 unpacked;
    } documents[] = {
        {"plain", text, text.size()},
        {"gzip, as it says", gzipOf(text), text.size()},
        {"gzip saying less than it holds: at least what came", lying, lying.size()},
        {"gzip saying more than may be unpacked", huge, ReceivedIppJob::kMaxDecompressedBytes},
        {"too short to say", QByteArray("\x1F\x8B\x08", 3), 3},
    };
    for (const auto &d : documents)
        EXPECT_EQ(ReceivedIppJob::unpackedSize(d.document), d.unpacked) << d.what;

    const qint64 slack = ReceivedIppJob::kStoredSlackBytes;
    const struct {
        qint64 bytes;
        QSize pixels;
        bool fits;
    } stored[] = {
        {4 * 300 * 200 + slack, {300, 200}, true},
        {4 * 300 * 200 + slack + 1, {300, 200}, false},
        {slack, {0, 0}, true},
        {slack + 1, {}, false},
        {4LL * 10'000 * 10'000 + slack, {10'000, 10'000}, true},
    };
    for (const auto &c : stored)
        EXPECT_EQ(ReceivedIppJob::storedSizeFits(c.bytes, c.pixels), c.fits) << c.bytes << " " << c.pixels.width();
}

TEST(ReceivedDocument, ExtensionByFormat) {
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("image/jpeg")), QStringLiteral(".jpg"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("image/png")), QStringLiteral(".png"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("application/octet-stream")), QStringLiteral(".bin"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QString()), QStringLiteral(".bin"));
}

// ---------------------------------------------------------------- the queue

namespace {

// A road that runs until the test lets it end, recording which documents started.
struct HeldRoads {
    std::vector<int> started;
    std::map<int, bool> keptOnly; // by job id: handed over to be kept, not printed
    std::map<int, std::shared_ptr<const bool>> keepFlags; // by job id: as the road reads it later
    int running = 0;
    int mostAtOnce = 0;
    std::map<int, std::shared_ptr<QTimer>> gates; // by job id

    ReceivedJobQueue::Road road() {
        return [this](ReceivedJobQueue::Document document) -> QCoro::Task<void> {
            const int id = document.job->id;
            started.push_back(id);
            keptOnly[id] = document.keepOnly && *document.keepOnly;
            keepFlags[id] = document.keepOnly;
            mostAtOnce = std::max(mostAtOnce, ++running);
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            gates[id] = gate;
            co_await qCoro(gate.get(), &QTimer::timeout);
            --running;
            document.job->markCompleted();
        };
    }
    void finish(int id) { gates.at(id)->start(0); }
};

// A document of that many bytes sent from the address.
ReceivedJobQueue::Document document(int id, qsizetype bytes, const QString &from = {}) {
    auto job = std::make_shared<IppJob>();
    job->id = id;
    job->peer = from;
    job->documentData = QByteArray(bytes, 'x');
    job->markProcessing();
    return {job, job->documentData, nullptr};
}

} // namespace

TEST(ReceivedJobQueue, OneDocumentAtATimeInTheOrderTheyCame) {
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(queue.push(document(id, 100)));
    EXPECT_TRUE(roads.started.empty()) << "the road never runs inside the request";
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 1; }));
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(waitUntil([&] { return roads.started.size() == std::size_t(id); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(roads.started.size(), std::size_t(id)) << "the next waits for this one's road to end";
        roads.finish(id);
    }
    EXPECT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(roads.mostAtOnce, 1);
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, HoldsAtMostItsBoundAsReceivedAndCanceledJobsGiveRoomBack) {
    LogCapture log;
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 250);
    auto first = document(1, 100), second = document(2, 100), third = document(3, 100);
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(second));
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));
    // The one on the road still counts: 200 held, no room for 100 more.
    EXPECT_EQ(queue.heldBytes(), 200);
    EXPECT_FALSE(queue.push(third));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #3: No room beside 2 waiting documents (200 of 250 bytes held)")));
    EXPECT_EQ(queue.heldBytes(), 200);

    // A waiting job the guest cancels never reaches the road and frees its room.
    second.job->cancel();
    EXPECT_TRUE(queue.push(third));
    EXPECT_EQ(queue.heldBytes(), 200);
    EXPECT_TRUE(second.job->documentData.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #2: Canceled, not printed")));

    roads.finish(1);
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1, 3}; }));
    EXPECT_EQ(queue.heldBytes(), 100);
    EXPECT_TRUE(queue.push(document(4, 150)));
    roads.finish(3);
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 3; }));
    roads.finish(4);
    EXPECT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(second.job->state, IppJobState::canceled);
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, TurnsGoByAddressSoAFloodKeepsAnotherPhoneWaitingOnlyATurnOrTwo) {
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1'000'000);
    // 300 jobs from three addresses, each sending its hundred at once (as lying gzip jobs
    // come: small, and each slow to unpack); then one from a fourth.
    auto address = [](int id) { return QStringLiteral("127.0.0.%1").arg(2 + (id - 1) / 100); };
    for (int id = 1; id <= 300; ++id)
        ASSERT_TRUE(queue.push(document(id, 100, address(id))));
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 1; }));
    ASSERT_TRUE(queue.push(document(301, 100, QStringLiteral("127.0.0.5"))));

    // Each address has its turn, the one whose last turn is oldest first (never before
    // any, then in the order their documents came), a document at a time.
    auto next = [&] {
        const std::size_t count = roads.started.size();
        roads.finish(roads.started.back());
        return waitUntil([&] { return roads.started.size() == count + 1; });
    };
    for (int turn = 0; turn < 8; ++turn)
        ASSERT_TRUE(next()) << turn;
    EXPECT_EQ(roads.started, (std::vector<int>{1, 101, 201, 301, 2, 102, 202, 3, 103}));

    // Every document still waiting can be taken at once, in the order they came; the one on
    // the road goes on.
    const std::vector<ReceivedJobQueue::Document> rest = queue.takeWaiting();
    ASSERT_EQ(rest.size(), 300u - 8u);
    std::vector<int> ids;
    for (const ReceivedJobQueue::Document &d : rest)
        ids.push_back(d.job->id);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids.front(), 4);
    EXPECT_EQ(ids.back(), 300);
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(queue.heldBytes(), 100);
    roads.finish(103);
    EXPECT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(queue.heldBytes(), 0);
    EXPECT_EQ(roads.started.size(), 9u);
}

namespace {

// Starts the queue's finish; `done` turns true when it has ended.
void startFinish(ReceivedJobQueue &queue, QDeadlineTimer deadline, bool &done) {
    [](ReceivedJobQueue &queue, QDeadlineTimer deadline, bool &done) -> QCoro::Task<void> {
        QCoro::Task<void> finishing = queue.finish(deadline);
        co_await std::move(finishing);
        done = true;
    }(queue, deadline, done);
}

} // namespace

TEST(ReceivedJobQueue, FinishingTakesNothingMoreAndKeepsWhatWaitsAtOnceBesideTheRoad) {
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(queue.push(document(id, 100)));
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));

    bool finished = false;
    startFinish(queue, QDeadlineTimer(QDeadlineTimer::Forever), finished);
    EXPECT_TRUE(queue.finishing());
    EXPECT_FALSE(queue.push(document(4, 100))) << "a stopping station takes no document";
    // What waits goes to be kept at once, one at a time, while the first is still on its road.
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2}));
    roads.finish(2);
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 3; }));
    roads.finish(3);
    ASSERT_TRUE(waitUntil([&] { return queue.waiting() == 0 && queue.heldBytes() == 100; }));
    EXPECT_FALSE(finished) << "the road of the first has not ended";
    roads.finish(1);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(roads.keptOnly, (std::map<int, bool>{{1, false}, {2, true}, {3, true}}));
    // The first reads "keep" too from the stop on: printed only when its print had begun.
    EXPECT_TRUE(*roads.keepFlags.at(1));
    EXPECT_EQ(roads.mostAtOnce, 2);
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, WhatHasNotHadItsTurnByTheDeadlineIsNamedInTheLog) {
    LogCapture log;
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    auto first = document(1, 100), second = document(2, 100), third = document(3, 100), fourth = document(4, 100);
    for (const auto &d : {first, second, third, fourth})
        ASSERT_TRUE(queue.push(d));
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));
    third.job->cancel();

    // Neither the first's road nor the keeping of the second ends: the deadline comes first.
    bool finished = false;
    startFinish(queue, QDeadlineTimer(0), finished);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #1: Still on its road when the station stopped")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #2: Still being kept when the station stopped")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #4: Not kept: the station stopped before its turn")));
    EXPECT_EQ(fourth.job->state, IppJobState::aborted);
    EXPECT_TRUE(fourth.job->documentData.isEmpty());
    // One the guest canceled stays canceled.
    EXPECT_EQ(third.job->state, IppJobState::canceled);
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #3: Canceled, not printed")));
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(queue.heldBytes(), 200);

    roads.finish(1);
    roads.finish(2);
    ASSERT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, AWaitingDocumentHoldsItsDiskRoomUntilItIsDone) {
    DiskRoom disk([] { return DiskRoom::kMinFreeBytes + 1000; });
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    auto first = document(1, 100), second = document(2, 100);
    first.room = disk.reserve(400);
    second.room = disk.reserve(400);
    ASSERT_TRUE(first.room && second.room);
    const std::shared_ptr<IppJob> waiting = second.job;
    ASSERT_TRUE(queue.push(std::move(first)));
    ASSERT_TRUE(queue.push(std::move(second)));
    EXPECT_FALSE(disk.reserve(400)) << "what waits keeps its room";

    // Canceled while it waits: its room is free for the next phone.
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));
    waiting->cancel();
    queue.dropCanceled();
    auto third = document(3, 100);
    third.room = disk.reserve(400);
    ASSERT_TRUE(third.room);
    ASSERT_TRUE(queue.push(std::move(third)));
    EXPECT_EQ(disk.promisedBytes(), 800);

    roads.finish(1);
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1, 3}; }));
    EXPECT_EQ(disk.promisedBytes(), 400);
    roads.finish(3);
    ASSERT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(disk.promisedBytes(), 0);
}
