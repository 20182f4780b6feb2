#include "ui/thumbnail_provider.h"

#include "image_ops.h"
#include "platform/paths.h"

#include <QFile>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>

// ---------------------------------------------------------------- cache

ThumbnailCache::ThumbnailCache(qint64 limitBytes) : _tiles(qsizetype(std::max<qint64>(1, limitBytes / 1024))) {}

QByteArray ThumbnailCache::stampOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // The change time moves with every write and rename, the inode with every replacement.
    const qint64 parts[] = {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
                            qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec),
                            qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char *>(parts), sizeof parts);
}

QString ThumbnailCache::keyOf(const QString &path, QSize requested) {
    return QStringLiteral("%1x%2:").arg(requested.width()).arg(requested.height()) + path;
}

QImage ThumbnailCache::find(const QString &key, const QByteArray &stamp) {
    if (stamp.isEmpty())
        return {};
    QMutexLocker lock(&_mutex);
    const Entry *entry = _tiles.object(key); // marks it as recently used
    if (!entry)
        return {};
    if (entry->stamp != stamp) {
        _tiles.remove(key);
        return {};
    }
    return entry->image;
}

void ThumbnailCache::insert(const QString &key, const QByteArray &stamp, const QImage &image) {
    if (stamp.isEmpty() || image.isNull() || qint64(image.width()) * image.height() > maxTilePixels)
        return;
    const qsizetype costKiB = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    QMutexLocker lock(&_mutex);
    _tiles.insert(key, new Entry{stamp, image}, costKiB);
}

qint64 ThumbnailCache::heldBytes() const {
    QMutexLocker lock(&_mutex);
    return qint64(_tiles.totalCost()) * 1024;
}

int ThumbnailCache::count() const {
    QMutexLocker lock(&_mutex);
    return int(_tiles.count());
}

// ---------------------------------------------------------------- provider

namespace {

// One thumbnail: taken from the cache, or decoded on the pool unless cancelled first, then
// handed to the engine.
class ThumbnailResponse : public QQuickImageResponse, public QRunnable {
public:
    ThumbnailResponse(ThumbnailCache &cache, QString path, int width, int height)
        : _cache(cache), _path(std::move(path)), _width(width), _height(height) {
        setAutoDelete(false);
    }

    // A tile from the cache: answered on the requesting thread's next turn, once the
    // engine listens for it.
    void finishWith(QImage image) {
        _image = std::move(image);
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }
    void keepAs(QString key, QByteArray stamp) {
        _key = std::move(key);
        _stamp = std::move(stamp);
    }

    void run() override {
        if (!_cancelled.loadAcquire()) {
            _image = ThumbnailProvider::load(_path, _width, _height);
            _cache.insert(_key, _stamp, _image);
        }
        emit finished();
    }
    void cancel() override { _cancelled.storeRelease(1); }
    QQuickTextureFactory *textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }

private:
    ThumbnailCache &_cache;
    QString _path;
    int _width;
    int _height;
    QString _key;
    QByteArray _stamp;
    QImage _image;
    QAtomicInt _cancelled;
};

// The photo's upright size fitted into the tile: `width` across (never enlarged), and
// within `height` too when one is given.
QSize fitted(QSize upright, int width, int height) {
    const int across = upright.width(), down = upright.height();
    double factor = across > width ? double(width) / double(across) : 1.0;
    if (height > 0 && down * factor > height)
        factor = double(height) / double(down);
    return {std::max(1, int(across * factor + 0.5)), std::max(1, int(down * factor + 0.5))};
}

} // namespace

ThumbnailProvider::ThumbnailProvider(qint64 cacheLimitBytes) : _cache(cacheLimitBytes) {
    _pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

ThumbnailProvider::~ThumbnailProvider() { _pool.waitForDone(); }

QQuickImageResponse *ThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    const int width = requestedSize.width() > 0 ? requestedSize.width() : defaultWidth;
    const int height = requestedSize.width() > 0 ? requestedSize.height() : 0;
    const QString path = pathOf(id);
    auto *response = new ThumbnailResponse(_cache, path, width, height);
    const QString key = ThumbnailCache::keyOf(path, QSize(width, height));
    QByteArray stamp = ThumbnailCache::stampOf(path);
    if (QImage tile = _cache.find(key, stamp); !tile.isNull()) {
        response->finishWith(std::move(tile));
        return response;
    }
    // Stamped before the file is read: a write during the decode makes the tile stale at once.
    response->keepAs(key, std::move(stamp));
    _pool.start(response);
    return response;
}

QString ThumbnailProvider::pathOf(const QString &id) { return QUrl::fromPercentEncoding(id.toUtf8()); }

QImage ThumbnailProvider::load(const QString &path, int width, int height) {
    try {
        // Read whole first: libjpeg decodes fastest from memory, and a FIFO or an endless
        // device never holds a worker. Pictures over 100 megapixels are refused by the decoder.
        const QByteArray bytes = readRegularFile(path, image_ops::kMaxImageFileBytes);
        const QSize upright = image_ops::jpegUprightSize(bytes);
        QImage image = upright.isValid() ? image_ops::decodeAtLeast(bytes, fitted(upright, width, height))
                                         : image_ops::decode(bytes);
        const QSize wanted = fitted(upright.isValid() ? upright : image.size(), width, height);
        return image.size() == wanted ? image : image_ops::resizeBilinear(image, wanted.width(), wanted.height());
    } catch (const std::exception &) {
        return {};
    }
}

void ThumbnailProvider::install(QQmlEngine *engine) {
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new ThumbnailProvider);
}

QString ThumbnailProvider::url(const QString &path) {
    return QStringLiteral("image://thumbnail/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
}
