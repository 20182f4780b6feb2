// Thumbnails made when a photo is stored, and removed with the photo and with its event.
#include "sources_fixture.h"

#include "support/sample_photo.h"
#include "imaging/thumbnail_store.h"

#include <QFile>

using namespace sources_test;
using testing_support::waitUntil;

namespace {

class PhotoThumbnails : public StationTest {
protected:
    // A stored photo of the event: left half red, right half blue, as its file says.
    Photo add(const QString &key, QSize size, int orientation = 1, const QString &code = kEvent) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                image.setPixelColor(x, y, Qt::red);
        QByteArray bytes = sample_photo::jpegBytes(image, 90);
        if (orientation != 1)
            bytes = sample_photo::withExifOrientation(bytes, orientation);
        Photo p;
        p.id = p.fileId = p.address = key;
        p.eventcode = code;
        p.width = size.width();
        p.height = size.height();
        p.source = PhotoSource::cloud;
        p.path = eventFolder(code) + QLatin1Char('/') + key + QStringLiteral(".jpg");
        EXPECT_TRUE(testing_support::writeFile(*p.path, bytes));
        EXPECT_TRUE(photos->_addPhoto(p));
        return p;
    }
    static std::optional<thumbnail_store::Stored> kept(const Photo &p) {
        return thumbnail_store::read(thumbnail_store::fileFor(*p.path), thumbnail_store::photoStamp(*p.path));
    }
    static bool isRed(QColor c) { return c.red() > 200 && c.blue() < 60; }
    static bool isBlue(QColor c) { return c.blue() > 200 && c.red() < 60; }
};

TEST_F(PhotoThumbnails, AStoredPhotoGetsAnUprightThumbnailAtTheTileWidth) {
    const struct {
        const char *key;
        QSize size;
        int orientation;
        QSize thumbnail;
        bool redOnTop; // turned a quarter: the photo's left half is on top
    } cases[] = {
        {"landscape", {1200, 800}, 1, {300, 200}, false},
        {"turned", {1200, 800}, 6, {300, 450}, true},
        {"portrait", {600, 900}, 1, {300, 450}, false},
        {"small", {200, 150}, 1, {200, 150}, false}, // never enlarged
    };
    events->createExternalEvent(QStringLiteral("Party"), kEvent);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const Photo p = add(QString::fromLatin1(c.key), c.size, c.orientation);
        ASSERT_TRUE(waitUntil([&] { return kept(p).has_value(); }));
        const QImage image = kept(p)->image;
        EXPECT_EQ(image.size(), c.thumbnail);
        const int w = image.width(), h = image.height();
        if (c.redOnTop) {
            EXPECT_TRUE(isRed(image.pixelColor(w / 2, h / 4)));
            EXPECT_TRUE(isBlue(image.pixelColor(w / 2, 3 * h / 4)));
        } else {
            EXPECT_TRUE(isRed(image.pixelColor(w / 4, h / 2)));
            EXPECT_TRUE(isBlue(image.pixelColor(3 * w / 4, h / 2)));
        }
        // Kept beside the data, never in the event folder the operator opens.
        EXPECT_EQ(QDir(eventFolder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("landscape")),
                  QStringList(QStringLiteral("landscape.jpg")));
        EXPECT_TRUE(thumbnail_store::fileFor(*p.path).startsWith(dataFolder() + QStringLiteral("/.cache/thumbnails/")));
    }
}

TEST_F(PhotoThumbnails, GoWithTheirPhotoAndWithTheirEvent) {
    events->createExternalEvent(QStringLiteral("Party"), kEvent);
    events->createExternalEvent(QStringLiteral("Other"), QStringLiteral("OTHER"));
    const Photo deleted = add(QStringLiteral("deleted"), {400, 300});
    const Photo kept1 = add(QStringLiteral("kept"), {400, 300});
    const Photo old = add(QStringLiteral("old"), {400, 300});
    const Photo other = add(QStringLiteral("other"), {400, 300}, 1, QStringLiteral("OTHER"));
    for (const Photo &p : {deleted, kept1, old, other})
        ASSERT_TRUE(waitUntil([&] { return kept(p).has_value(); })) << p.fileId.toStdString();
    const auto thumbnailOf = [](const Photo &p) { return thumbnail_store::fileFor(*p.path); };

    photos->deletePhoto(deleted);
    EXPECT_FALSE(QFileInfo::exists(thumbnailOf(deleted)));
    EXPECT_TRUE(QFileInfo::exists(thumbnailOf(kept1)));

    // The hourly auto-delete.
    db.store(PhotoController::photoStore).put(old.fileId, [&] {
        ordered_json map = *db.store(PhotoController::photoStore).get(old.fileId);
        map["timestamp"] = 1;
        return map;
    }());
    photos->autoDeleteInterval.set(AutoDeleteInterval::oneDay);
    photos->_runAutoDelete();
    EXPECT_FALSE(QFileInfo::exists(thumbnailOf(old)));
    EXPECT_TRUE(QFileInfo::exists(thumbnailOf(kept1)));

    await(events->deleteEvent(kEvent));
    EXPECT_FALSE(QFileInfo::exists(thumbnail_store::eventFolder(kEvent)));
    EXPECT_TRUE(QFileInfo::exists(thumbnailOf(other)));
}

TEST_F(PhotoThumbnails, AnUnwritableStoreCostsOneLogLineAndNothingElse) {
    // Where the store's folder would be, a file: no folder can be made there.
    ASSERT_TRUE(testing_support::writeFile(dataFolder() + QStringLiteral("/.cache"), "not a folder"));
    events->createExternalEvent(QStringLiteral("Party"), kEvent);
    const Photo a = add(QStringLiteral("a"), {400, 300});
    const Photo b = add(QStringLiteral("b"), {400, 300});
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[thumbnails] Cannot keep thumbnails")); }));
    photos->dispose(); // the worker is done with both
    EXPECT_EQ(log.lines().filter(QStringLiteral("[thumbnails]")).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(kept(a) || kept(b));
    EXPECT_EQ(stored(), 2) << "the photos are stored all the same";
}

} // namespace
