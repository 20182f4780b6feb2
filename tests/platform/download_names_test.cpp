// Names for downloaded photos and their placement: what a name from outside becomes, what a
// file's first bytes say it is, and that a folder never loses a file to a download.
#include "platform/app_error.h"
#include "platform/download_names.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using testing_support::readFile;

const QByteArray kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
const QByteArray kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const QByteArray kMp4("\0\0\0\x18" "ftypisom\0\0\x02\0", 16);

} // namespace

TEST(DownloadNames, NamesFromOutside) {
    struct Case {
        QString name;
        QByteArray head;
        const char *type;
        QString file; // empty: no usable name
    };
    const QString e59 = QString(59, QChar(0xE9)); // "é", 2 bytes each
    const Case cases[] = {
        {"IMG_0001.JPG", kJpeg, "image/jpeg", "IMG_0001.JPG"},
        {"clip.MOV", {}, "", "clip.MOV"},                        // a video extension, any case
        {".bashrc", kJpeg, "image/jpeg", "bashrc.jpg"},          // never hidden
        {"...x.heic", kJpeg, "", "x.heic"},
        {"x.desktop", kJpeg, "application/x-desktop", "x.jpg"},  // never a launcher
        {"x.desktop", kPng, "", "x.png"},
        {"run.sh", {}, "text/x-shellscript", "run.jpg"},
        {"archive.tar.gz", kJpeg, "", "archive.tar.jpg"},
        {"movie", kMp4, "", "movie.mp4"},
        {"photo", "not an image", "image/heic", "photo.heic"},  // bytes tell nothing: the type
        {"photo", "not an image", "text/html", "photo.jpg"},
        {"photo.", {}, "", "photo.jpg"},
        {".jpg", kJpeg, "", "jpg.jpg"},
        {"../../etc/passwd", kJpeg, "", "passwd.jpg"},
        {"a\\b\\c.png", kPng, "", "c.png"},
        {"../../.profile", kJpeg, "", "profile.jpg"},
        {"x\ny\t.jpg", kJpeg, "", "xy.jpg"},
        {QString::fromUtf16(u"\u0085.\u0007bashrc\u202E.jpg"), kJpeg, "", QString::fromUtf16(u"bashrc\u202E.jpg")},
        {QString(200, u'a') + ".jpeg", kJpeg, "", QString(120, u'a') + ".jpeg"},
        {e59 + QString::fromUtf16(u"\u20AC") + ".jpg", kJpeg, "", e59 + ".jpg"}, // 118 bytes, then 3 more
        {QString(119, u'a') + QString::fromUtf16(u"\U0001F600.jpg"), kJpeg, "", QString(119, u'a') + ".jpg"},
        {QString(116, u'a') + QString::fromUtf16(u"\U0001F600.jpg"), kJpeg, "",
         QString(116, u'a') + QString::fromUtf16(u"\U0001F600.jpg")}, // 120 bytes: kept
        {QString(u'a') + QChar(0xD800) + "b.jpg", kJpeg, "", "ab.jpg"}, // a lone surrogate is no character
        {"", kJpeg, "", ""},
        {".", kJpeg, "", ""},
        {"..", kJpeg, "", ""},
        {"a/..", kJpeg, "", ""},
        {"photos/", kJpeg, "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(downloadFileName(c.name, c.head, QString::fromLatin1(c.type)), c.file) << c.name.toStdString();
}

TEST(DownloadNames, WhatContentAndContentTypesSay) {
    const std::pair<QByteArray, const char *> heads[] = {
        {kJpeg, "jpg"},
        {kPng, "png"},
        {"GIF89a\x01\0", "gif"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("II*\0\x08\0\0\0", 8), "tif"},
        {QByteArray("MM\0*\0\0\0\x08", 8), "tif"},
        {"BM\x36\0\0\0", "bmp"},
        {QByteArray("\0\0\0\x18" "ftypheic", 12), "heic"},
        {QByteArray("\0\0\0\x18" "ftypmif1", 12), "heif"},
        {QByteArray("\0\0\0\x14" "ftypqt  ", 12), "mov"},
        {kMp4, "mp4"},
        {QByteArray("\0\0\0\x1c" "ftypavif", 12), ""},
        {"<html>", ""},
        {"\xFF\xD8", ""}, // cut short
        {{}, ""},
    };
    for (const auto &[head, ext] : heads)
        EXPECT_EQ(extensionForContent(head), QLatin1String(ext)) << head.toHex().toStdString();

    const std::pair<const char *, const char *> types[] = {
        {"image/jpeg", "jpg"},       {"IMAGE/PNG", "png"},        {"image/tiff", "tif"},
        {"image/jpeg; charset=binary", "jpg"}, {"video/quicktime", "mov"}, {"application/octet-stream", ""},
        {"application/x-desktop", ""}, {"made/up", ""},          {"", ""},
    };
    for (const auto &[type, ext] : types)
        EXPECT_EQ(extensionForContentType(QString::fromLatin1(type)), QLatin1String(ext)) << type;
}

TEST(DownloadFolder, NeverReplacesAFileAndKeepsABatchsNamesApart) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/event");
    ASSERT_TRUE(QDir().mkpath(folder));
    // What is there already: a file, a link to a file elsewhere, a folder, a taken prefixed name.
    ASSERT_TRUE(testing_support::writeFile(folder + "/a.jpg", "old a"));
    ASSERT_TRUE(testing_support::writeFile(dir.path() + "/outside", "outside"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", folder + "/b.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder + "/c.jpg"));
    ASSERT_TRUE(testing_support::writeFile(folder + "/d.jpg", "old d"));
    ASSERT_TRUE(testing_support::writeFile(folder + "/id6_d.jpg", "old id6 d"));
    int parts = 0;
    auto part = [&] {
        const QString path = folder + QStringLiteral("/.download-%1.part").arg(++parts);
        EXPECT_TRUE(testing_support::writeFile(path, "new " + QByteArray::number(parts)));
        return path;
    };

    DownloadFolder batch(folder);
    struct Case {
        const char *name;
        const char *fileId;
        const char *placed;
    };
    const Case cases[] = {
        {"new.jpg", "id0", "new.jpg"},
        {"a.jpg", "id1", "id1_a.jpg"},
        {"b.jpg", "id2", "id2_b.jpg"},
        {"c.jpg", "x/../.y\n", "x...y_c.jpg"}, // the id is made fit for a name too
        {"new.jpg", "id4", "id4_new.jpg"},
        {"d.jpg", "id6", "id6_2_d.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = part();
        const QByteArray bytes = readFile(file);
        EXPECT_EQ(batch.place(file, QString::fromLatin1(c.name), QString::fromLatin1(c.fileId)),
                  folder + QLatin1Char('/') + QLatin1String(c.placed));
        EXPECT_EQ(readFile(folder + QLatin1Char('/') + QLatin1String(c.placed)), bytes);
        EXPECT_FALSE(QFile::exists(file));
    }
    EXPECT_EQ(readFile(folder + "/a.jpg"), "old a");
    EXPECT_EQ(readFile(dir.path() + "/outside"), "outside");
    EXPECT_EQ(QFileInfo(folder + "/b.jpg").symLinkTarget(), dir.path() + "/outside");
    EXPECT_EQ(readFile(folder + "/d.jpg"), "old d");
    EXPECT_EQ(readFile(folder + "/id6_d.jpg"), "old id6 d");

    // A name this batch gave out stays its own even when the file went meanwhile; a new
    // batch may use it again.
    ASSERT_TRUE(QFile::remove(folder + "/new.jpg"));
    EXPECT_EQ(batch.place(part(), QStringLiteral("new.jpg"), QStringLiteral("id5")), folder + "/id5_new.jpg");
    EXPECT_EQ(DownloadFolder(folder).place(part(), QStringLiteral("new.jpg"), QStringLiteral("id5")), folder + "/new.jpg");
    // No usable id: a random one.
    EXPECT_TRUE(QRegularExpression("/[0-9a-f-]{36}_a\\.jpg$").match(batch.place(part(), "a.jpg", "..")).hasMatch());

    // A copy leaves its source and no part file behind.
    const QString mirror = dir.path() + QStringLiteral("/mirror");
    ASSERT_TRUE(QDir().mkpath(mirror));
    ASSERT_TRUE(testing_support::writeFile(mirror + "/a.jpg", "mirror a"));
    DownloadFolder copies(mirror);
    EXPECT_EQ(copies.copyIn(folder + "/id1_a.jpg", QStringLiteral("a.jpg"), QStringLiteral("id1")), mirror + "/id1_a.jpg");
    EXPECT_EQ(readFile(mirror + "/id1_a.jpg"), readFile(folder + "/id1_a.jpg"));
    EXPECT_EQ(readFile(mirror + "/a.jpg"), "mirror a");
    EXPECT_EQ(QDir(mirror).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.jpg", "id1_a.jpg"}));

    // A folder that is not there: the file stays where it was, nothing is made.
    const QString waiting = part();
    EXPECT_THROW(DownloadFolder(dir.path() + "/gone").place(waiting, QStringLiteral("z.jpg"), QStringLiteral("z")), AppError);
    EXPECT_TRUE(QFile::exists(waiting));
    EXPECT_THROW(DownloadFolder(dir.path() + "/gone").copyIn(waiting, QStringLiteral("z.jpg"), QStringLiteral("z")), AppError);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/gone"));
}
