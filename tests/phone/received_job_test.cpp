// The received-job road's own checks on documents: gzip within its bound, and images cut
// short told from whole ones (trailing data after a JPEG's end is allowed).
#include "server/received_ipp_job.h"

#include "phone_test_util.h"
#include "support/sample_photo.h"

#include <gtest/gtest.h>

using phone_test::encoded;
using phone_test::gzipOf;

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

TEST(ReceivedDocument, ExtensionByFormat) {
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("image/jpeg")), QStringLiteral(".jpg"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("image/png")), QStringLiteral(".png"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("application/octet-stream")), QStringLiteral(".bin"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QString()), QStringLiteral(".bin"));
}
