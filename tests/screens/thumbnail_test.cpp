// Thumbnails of the photo grids: the decode (bounded, upright) and the cache of decoded
// tiles that makes paging back free, through the provider the engine calls.
#include "imaging/thumbnail_store.h"
#include "ui/thumbnail_provider.h"

#include "support/sample_photo.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QQuickTextureFactory>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <memory>

using testing_support::waitUntil;

namespace {

QString writeJpeg(const QString &path, QColor colour, QSize size = {1200, 800}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(sample_photo::jpegBytes(image, 85));
    file.commit();
    return path;
}

QImage imageOf(QQuickImageResponse *response) {
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    return factory ? factory->image() : QImage();
}

// The colour at the middle of a tile, within JPEG's error.
bool near(QImage image, QColor expected) {
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(c.red() - expected.red()) < 12 && std::abs(c.green() - expected.green()) < 12 &&
           std::abs(c.blue() - expected.blue()) < 12;
}

TEST(ThumbnailCache, KeepsTilesWhileTheirFileStaysTheSameAndWithinItsBound) {
    testing_support::TempHome home;
    const QString path = writeJpeg(home.path() + QStringLiteral("/a.jpg"), Qt::darkCyan);
    QImage tile(300, 200, QImage::Format_RGB32); // 234 KiB
    tile.fill(Qt::red);

    ThumbnailCache cache(3 * tile.sizeInBytes() + 1024);
    const QByteArray stamp = ThumbnailCache::stampOf(path);
    ASSERT_FALSE(stamp.isEmpty());
    EXPECT_TRUE(ThumbnailCache::stampOf(home.path() + QStringLiteral("/missing.jpg")).isEmpty());
    EXPECT_TRUE(ThumbnailCache::stampOf(home.path()).isEmpty()) << "a folder is no picture";

    const QString key = ThumbnailCache::keyOf(path, {300, 0});
    cache.insert(key, stamp, tile);
    EXPECT_EQ(cache.find(key, stamp), tile);
    EXPECT_TRUE(cache.find(ThumbnailCache::keyOf(path, {600, 0}), stamp).isNull()) << "another size is another tile";

    // The photo written again under its name (as a finished download replaces it).
    writeJpeg(path, Qt::darkMagenta);
    const QByteArray rewritten = ThumbnailCache::stampOf(path);
    EXPECT_NE(rewritten, stamp);
    EXPECT_TRUE(cache.find(key, rewritten).isNull());
    EXPECT_EQ(cache.count(), 0) << "a stale tile is let go";

    // Three tiles fit; a fourth pushes out the one used longest ago.
    for (int i = 0; i < 3; ++i)
        cache.insert(QString::number(i), stamp, tile);
    EXPECT_FALSE(cache.find(QStringLiteral("0"), stamp).isNull());
    cache.insert(QStringLiteral("3"), stamp, tile);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_LE(cache.heldBytes(), 3 * tile.sizeInBytes() + 1024);
    EXPECT_FALSE(cache.find(QStringLiteral("0"), stamp).isNull());
    EXPECT_TRUE(cache.find(QStringLiteral("1"), stamp).isNull());

    // Nothing without a file behind it, and no full-screen pictures among the tiles.
    cache.insert(QStringLiteral("gone"), QByteArray(), tile);
    EXPECT_TRUE(cache.find(QStringLiteral("gone"), QByteArray()).isNull());
    QImage preview(1920, 1080, QImage::Format_RGB32);
    preview.fill(Qt::blue);
    cache.insert(QStringLiteral("preview"), stamp, preview);
    EXPECT_TRUE(cache.find(QStringLiteral("preview"), stamp).isNull());
}

TEST(ThumbnailCache, TheProviderDecodesATileOnceAndAgainWhenItsPhotoChanges) {
    testing_support::TempHome home;
    const QString path = writeJpeg(home.path() + QStringLiteral("/photo 1.jpg"), Qt::darkCyan);
    const QString id = ThumbnailProvider::url(path).mid(QStringLiteral("image://thumbnail/").size());
    auto provider = std::make_unique<ThumbnailProvider>();
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    const auto request = [&] {
        responses.emplace_back(provider->requestImageResponse(id, QSize(300, 0)));
        return responses.back().get();
    };

    // Decoded on the pool; the tile is kept before the engine hears of it.
    QQuickImageResponse *first = request();
    ASSERT_TRUE(waitUntil([&] { return provider->cache().count() == 1; }));
    const QImage decoded = imageOf(first);
    EXPECT_EQ(decoded.size(), QSize(300, 200));
    EXPECT_TRUE(near(decoded, Qt::darkCyan));

    // Asked again: answered from the cache, on the requesting thread's next turn.
    QQuickImageResponse *again = request();
    bool finished = false;
    QObject::connect(again, &QQuickImageResponse::finished, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(imageOf(again), decoded);

    // A new picture under the same name is decoded again, not shown stale.
    writeJpeg(path, Qt::darkMagenta);
    QQuickImageResponse *changed = request();
    ASSERT_TRUE(waitUntil([&] { return provider->cache().count() == 1 && near(imageOf(changed), Qt::darkMagenta); }));

    // A file that cannot be read leaves nothing behind.
    responses.emplace_back(provider->requestImageResponse(QStringLiteral("%2Fnowhere%2Fmissing.jpg"), QSize(300, 0)));
    provider.reset(); // waits for its workers
    EXPECT_TRUE(imageOf(responses.back().get()).isNull());
}

// A page asks for its tiles before its Images do: they decode once, into the cache, and
// the page after only as far as the cache holds beside it.
TEST(ThumbnailDecoder, APageDecodesItsTilesAheadOfItsImagesAndTheNextPageAsFarAsTheCacheHolds) {
    testing_support::TempHome home;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << writeJpeg(home.path() + QStringLiteral("/p%1.jpg").arg(i), QColor::fromHsv(i * 50, 200, 200));
    // Room for four square tiles of 300 px: the page of two, and two of the next page.
    ThumbnailProvider provider(4 * 300 * 300 * 4 + 4096);
    ThumbnailDecoder &decoder = *provider.decoder();
    const int page = 0;
    decoder.prefetch(&page, paths.first(2), paths.mid(2));
    ASSERT_TRUE(waitUntil([&] { return decoder.pendingCount() == 0; }));
    for (int i = 0; i < 6; ++i) {
        const QImage tile = provider.cache().find(ThumbnailCache::keyOf(paths[i], {300, 0}),
                                                  ThumbnailCache::stampOf(paths[i]));
        EXPECT_EQ(!tile.isNull(), i < 4) << "photo " << i;
        if (!tile.isNull()) {
            EXPECT_TRUE(near(tile, QColor::fromHsv(i * 50, 200, 200))) << "photo " << i;
        }
    }

    // The Image of a tile decoded ahead is answered from the cache, with nothing to decode.
    const QString id = ThumbnailProvider::url(paths[3]).mid(QStringLiteral("image://thumbnail/").size());
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(300, -1)));
    EXPECT_EQ(decoder.pendingCount(), 0);
    bool finished = false;
    QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(near(imageOf(response.get()), QColor::fromHsv(150, 200, 200)));
}

// Paging elsewhere drops the decodes no longer wanted, and an Image that no longer wants
// its thumbnail is answered at once (the engine lets go of a response only once answered).
TEST(ThumbnailDecoder, PagingElsewhereDropsWhatWasNotDecodedYetAndACancelledImageIsAnsweredOnce) {
    testing_support::TempHome home;
    // Forty 12-megapixel photos (one file under forty names): far more than the workers
    // decode in the moment between asking and paging elsewhere.
    const QString first = home.path() + QStringLiteral("/photo-0.jpg");
    {
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample_photo::jpegBytes(sample_photo::wavyPhoto(4000, 3000, 3), 90));
    }
    QStringList paths{first};
    for (int i = 1; i < 40; ++i) {
        paths << home.path() + QStringLiteral("/photo-%1.jpg").arg(i);
        ASSERT_TRUE(QFile::link(first, paths.back()) || QFile::copy(first, paths.back()));
    }
    auto provider = std::make_unique<ThumbnailProvider>();
    ThumbnailDecoder &decoder = *provider->decoder();
    const int page = 0;
    decoder.prefetch(&page, paths);
    decoder.forget(&page);
    ASSERT_TRUE(waitUntil([&] { return decoder.pendingCount() == 0; }));
    EXPECT_LT(provider->cache().count(), 40) << "decodes nobody wanted any more were dropped";

    // An Image cancelled while its decode waits or runs.
    const QString id = ThumbnailProvider::url(paths[39]).mid(QStringLiteral("image://thumbnail/").size());
    std::unique_ptr<QQuickImageResponse> response(provider->requestImageResponse(id, QSize(300, 0)));
    int answers = 0;
    QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { ++answers; });
    response->cancel();
    ASSERT_TRUE(waitUntil([&] { return answers == 1 && decoder.pendingCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);

    // Asked for again, a dropped tile decodes as usual.
    std::unique_ptr<QQuickImageResponse> again(provider->requestImageResponse(id, QSize(300, 0)));
    bool finished = false;
    QObject::connect(again.get(), &QQuickImageResponse::finished, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(imageOf(again.get()).size(), QSize(300, 225));
    provider.reset();
}

TEST(Thumbnails, RefusePicturesOverTheDecodeBoundAndFilesThatAreNoPhotos) {
    testing_support::TempHome home;
    // A small JPEG whose frame header claims 20000 x 20000 pixels.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg = sample_photo::jpegBytes(image, 85);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    for (const qsizetype at : {sof + 5, sof + 7}) {
        jpeg[at] = char(20000 >> 8);
        jpeg[at + 1] = char(20000 & 0xFF);
    }
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"bomb.jpg", jpeg}, {"empty.jpg", {}}, {"text.jpg", "not a picture"}, {"cut.jpg", jpeg.left(40)}};
    for (const auto &c : cases) {
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_TRUE(ThumbnailProvider::load(path).isNull()) << c.name;
    }
    EXPECT_TRUE(ThumbnailProvider::load(home.path()).isNull()) << "a folder";
}

// ---- thumbnails kept on disk

// A photo in an event folder of the data folder, with a thumbnail kept for it.
struct EventPhoto {
    QString path;
    QString thumbnail;
};

EventPhoto eventPhoto(const testing_support::TempHome &home, const QString &name, QColor colour) {
    const QString folder = home.dataFolder() + QStringLiteral("/PARTY");
    QDir().mkpath(folder);
    EventPhoto photo{writeJpeg(folder + QLatin1Char('/') + name, colour), {}};
    photo.thumbnail = thumbnail_store::fileFor(photo.path);
    return photo;
}

// One tile through a provider of its own (its tile cache is empty); null when none came.
QImage tileOf(const QString &path, QSize requested) {
    ThumbnailProvider provider;
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(ThumbnailProvider::url(path).mid(QStringLiteral("image://thumbnail/").size()),
                                      requested));
    bool finished = false;
    QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
    if (!waitUntil([&] { return finished; }))
        return {};
    return imageOf(response.get());
}

TEST(KeptThumbnails, ATileNoWiderThanTheThumbnailIsMadeFromItWithoutReadingThePhoto) {
    testing_support::TempHome home;
    const EventPhoto photo = eventPhoto(home, QStringLiteral("IMG 1.jpg"), Qt::darkCyan);
    ASSERT_FALSE(photo.thumbnail.isEmpty());
    ASSERT_TRUE(thumbnail_store::make(photo.path, 300));

    // The photo's bytes spoiled, its size and modification time kept: only a tile made
    // from the thumbnail can still show the photo.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(photo.path).constData(), &before), 0);
    {
        QFile file(photo.path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(int(before.st_size), 'x'));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo.path).constData(), times, 0), 0);

    const QImage tile = tileOf(photo.path, {300, 0});
    EXPECT_EQ(tile.size(), QSize(300, 200));
    EXPECT_TRUE(near(tile, Qt::darkCyan));
    const QImage smaller = tileOf(photo.path, {150, 150});
    EXPECT_EQ(smaller.size(), QSize(150, 100));
    EXPECT_TRUE(near(smaller, Qt::darkCyan));
    // A preview wants more than the thumbnail holds: it reads the photo (now no picture).
    EXPECT_TRUE(tileOf(photo.path, {600, 0}).isNull());
}

// Whatever is wrong with the kept thumbnail, the tile shows the photo as it is now, and a
// good thumbnail of it is kept for next time.
TEST(KeptThumbnails, AStaleDamagedOrMissingThumbnailGivesWayToThePhotoAndIsMadeAgain) {
    testing_support::TempHome home;
    const struct {
        const char *name;
        std::function<void(const EventPhoto &)> spoil;
        QColor now; // the photo's colour afterwards
    } cases[] = {
        // Replaced under its name, as a finished download is.
        {"photo written again", [](const EventPhoto &p) { writeJpeg(p.path, Qt::darkMagenta); }, Qt::darkMagenta},
        {"cut short",
         [](const EventPhoto &p) {
             QFile file(p.thumbnail);
             file.open(QIODevice::ReadWrite);
             file.resize(file.size() / 2);
         },
         Qt::darkCyan},
        {"end marker kept, data spoiled",
         [](const EventPhoto &p) {
             QFile file(p.thumbnail);
             file.open(QIODevice::ReadWrite);
             const qint64 size = file.size();
             file.seek(size / 2);
             file.write(QByteArray(int(size / 2 - 2), '\0'));
         },
         Qt::darkCyan},
        {"not a picture", [](const EventPhoto &p) { testing_support::writeFile(p.thumbnail, "text"); }, Qt::darkCyan},
        {"none kept", [](const EventPhoto &p) { QFile::remove(p.thumbnail); }, Qt::darkCyan},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EventPhoto photo = eventPhoto(home, QStringLiteral("p%1.jpg").arg(n++), Qt::darkCyan);
        ASSERT_TRUE(thumbnail_store::make(photo.path, 300));
        c.spoil(photo);
        const QImage tile = tileOf(photo.path, {300, 0});
        EXPECT_EQ(tile.size(), QSize(300, 200));
        EXPECT_TRUE(near(tile, c.now));
        const auto kept = thumbnail_store::read(photo.thumbnail, thumbnail_store::photoStamp(photo.path));
        ASSERT_TRUE(kept.has_value()) << "made again";
        EXPECT_TRUE(near(kept->image, c.now));
    }
}

TEST(KeptThumbnails, AnUnwritableStoreStillGivesEveryTile) {
    testing_support::TempHome home;
    testing_support::LogCapture log;
    ASSERT_TRUE(testing_support::writeFile(home.dataFolder() + QStringLiteral("/.cache"), "not a folder"));
    for (int i = 0; i < 2; ++i) {
        const EventPhoto photo = eventPhoto(home, QStringLiteral("p%1.jpg").arg(i), Qt::darkCyan);
        EXPECT_TRUE(near(tileOf(photo.path, {300, 0}), Qt::darkCyan));
        EXPECT_FALSE(QFileInfo::exists(photo.thumbnail));
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("[thumbnails] Cannot keep thumbnails")).size(), 1);
}

} // namespace
