#include "ui/thumbnail_provider.h"

#include "imaging/image_ops.h"
#include "platform/paths.h"
#include "imaging/thumbnail_store.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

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

qint64 ThumbnailCache::limitBytes() const {
    QMutexLocker lock(&_mutex);
    return qint64(_tiles.maxCost()) * 1024;
}

// ---------------------------------------------------------------- decodes

namespace {

// Tiles an Image or the page on screen waits for go before those decoded ahead.
constexpr int aheadPriority = 0;
constexpr int shownPriority = 1;

} // namespace

// One tile's decode, shared by every Image asking for it and by the pages that want it.
struct DecodeJob final : QRunnable {
    DecodeJob(ThumbnailDecoder *decoder, QString key, QString path, int width, int height, QByteArray stamp)
        : decoder(decoder), key(std::move(key)), path(std::move(path)), width(width), height(height),
          stamp(std::move(stamp)) {
        setAutoDelete(true);
    }
    void run() override;

    ThumbnailDecoder *decoder;
    const QString key;
    const QString path;
    const int width;
    const int height;
    // Under the decoder's mutex.
    QByteArray stamp;
    QList<ThumbnailResponse *> waiting;
    QSet<const void *> wantedBy;
    int queuedAt = -1; // the priority it waits at in the pool's queue; -1 when not queued
    bool running = false;
};

// One Image's thumbnail: from the cache at once, or when the decode it joined ends.
class ThumbnailResponse : public QQuickImageResponse {
public:
    ThumbnailResponse(std::shared_ptr<ThumbnailDecoder> decoder, QString path)
        : _decoder(std::move(decoder)), _path(std::move(path)) {}
    ~ThumbnailResponse() override { _leave(false); }

    // A tile from the cache: answered on the requesting thread's next turn, once the
    // engine listens for it.
    void finishWith(QImage image) {
        _image = std::move(image);
        _answered = true;
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }
    // Under the decoder's mutex.
    void waitFor(DecodeJob *job) {
        _job = job;
        job->waiting.append(this);
    }
    void answer(const QImage &image) {
        _job = nullptr;
        _image = image;
        _answered = true;
        emit finished();
    }

    // The engine no longer wants it: the decode goes on only if someone else wants it. The
    // engine lets go of a response only once it has finished.
    void cancel() override { _leave(true); }
    QQuickTextureFactory *textureFactory() const override {
        QMutexLocker lock(&_decoder->_mutex);
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    // A photo that is missing or does not decode is an error, so the Image shows its
    // broken state instead of an empty picture.
    QString errorString() const override {
        QMutexLocker lock(&_decoder->_mutex);
        return _answered && _image.isNull() ? QStringLiteral("[thumbnail] Cannot read photo ") + _path : QString();
    }

private:
    void _leave(bool finish) {
        QMutexLocker lock(&_decoder->_mutex);
        if (DecodeJob *job = std::exchange(_job, nullptr)) {
            job->waiting.removeOne(this);
            _decoder->_dropIfUnwanted(job);
        }
        if (finish && !std::exchange(_answered, true))
            emit finished();
    }

    std::shared_ptr<ThumbnailDecoder> _decoder;
    const QString _path;
    DecodeJob *_job = nullptr; // under the decoder's mutex
    QImage _image;
    bool _answered = false;
};

void DecodeJob::run() {
    QByteArray readStamp;
    {
        QMutexLocker lock(&decoder->_mutex);
        queuedAt = -1;
        running = true;
        readStamp = stamp;
    }
    thumbnail_store::lowerThisThreadsPriority();
    const QImage image = decoder->_tile(path, width, height);
    decoder->_cache.insert(key, readStamp, image);
    QMutexLocker lock(&decoder->_mutex);
    if (decoder->_pending.value(key) == this)
        decoder->_pending.remove(key);
    for (ThumbnailResponse *response : std::exchange(waiting, {}))
        response->answer(image);
}

ThumbnailDecoder::ThumbnailDecoder(qint64 cacheLimitBytes)
    : _cache(cacheLimitBytes), _storedWidth(thumbnail_store::tileWidth()) {
    _pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

QImage ThumbnailDecoder::_tile(const QString &path, int width, int height) const {
    // A tile no wider than the kept thumbnails comes from the photo's thumbnail, made now
    // when there is none yet (a photo from before thumbnails were kept, or not made yet) or
    // a stale or damaged one; a preview (more than the thumbnail holds) decodes the photo.
    if (auto stored = thumbnail_store::thumbnailOf(path, width <= _storedWidth ? _storedWidth : 0)) {
        const QSize wanted = thumbnail_store::fitted(stored->upright, width, height);
        if (wanted.width() <= stored->image.width() && wanted.height() <= stored->image.height())
            return wanted == stored->image.size()
                       ? stored->image
                       : image_ops::resizeBilinear(stored->image, wanted.width(), wanted.height());
    }
    return ThumbnailProvider::load(path, width, height);
}

ThumbnailDecoder::~ThumbnailDecoder() { _close(); }

void ThumbnailDecoder::_close() {
    {
        QMutexLocker lock(&_mutex);
        _closed = true;
        // What has not started never will: its Images get no picture.
        for (auto it = _pending.begin(); it != _pending.end();) {
            DecodeJob *job = *it;
            if (job->running || !_pool.tryTake(job)) {
                ++it;
                continue;
            }
            for (ThumbnailResponse *response : std::exchange(job->waiting, {}))
                response->answer(QImage());
            delete job;
            it = _pending.erase(it);
        }
    }
    _pool.waitForDone();
}

DecodeJob *ThumbnailDecoder::_jobFor(const QString &key, const QString &path, int width, int height,
                                     const QByteArray &stamp) {
    DecodeJob *job = _pending.value(key);
    if (job && job->stamp != stamp) {
        // The photo changed since the decode was asked for: one not started reads the new
        // file anyway; one running gives the old picture, so a new decode takes its place.
        if (!job->running)
            job->stamp = stamp;
        else
            job = nullptr;
    }
    if (!job) {
        job = new DecodeJob(this, key, path, width, height, stamp);
        _pending.insert(key, job);
    }
    return job;
}

void ThumbnailDecoder::_queue(DecodeJob *job, int priority) {
    if (job->running || job->queuedAt >= priority)
        return;
    if (job->queuedAt >= 0 && !_pool.tryTake(job))
        return; // a worker has just taken it
    job->queuedAt = priority;
    _pool.start(job, priority);
}

void ThumbnailDecoder::_dropIfUnwanted(DecodeJob *job) {
    if (!job->waiting.isEmpty() || !job->wantedBy.isEmpty() || job->running || !_pool.tryTake(job))
        return;
    if (_pending.value(job->key) == job)
        _pending.remove(job->key);
    delete job;
}

void ThumbnailDecoder::prefetch(const void *owner, const QStringList &shown, const QStringList &ahead, int width) {
    struct Wanted {
        QString path;
        QString key;
        QByteArray stamp;
        int priority;
    };
    // Tiles a page of square photos would take; only as many of the next page as fit beside it.
    const qint64 tileBytes = qint64(width) * width * 4;
    const qsizetype aheadRoom = std::clamp<qsizetype>(_cache.limitBytes() / tileBytes - shown.size(), 0, ahead.size());
    std::vector<Wanted> wanted;
    const auto want = [&](const QString &path, int priority) {
        const QString key = ThumbnailCache::keyOf(path, QSize(width, 0));
        QByteArray stamp = ThumbnailCache::stampOf(path);
        // Held already (and now the most recently used), or no file to decode.
        if (stamp.isEmpty() || !_cache.find(key, stamp).isNull())
            return;
        wanted.push_back({path, key, std::move(stamp), priority});
    };
    for (const QString &path : shown)
        want(path, shownPriority);
    for (const QString &path : ahead.first(aheadRoom))
        want(path, aheadPriority);

    QMutexLocker lock(&_mutex);
    if (_closed)
        return;
    std::vector<DecodeJob *> before;
    for (DecodeJob *job : std::as_const(_pending))
        if (job->wantedBy.remove(owner))
            before.push_back(job);
    for (const Wanted &tile : wanted) {
        DecodeJob *job = _jobFor(tile.key, tile.path, width, 0, tile.stamp);
        job->wantedBy.insert(owner);
        _queue(job, tile.priority);
    }
    for (DecodeJob *job : before)
        _dropIfUnwanted(job);
}

int ThumbnailDecoder::pendingCount() const {
    QMutexLocker lock(&_mutex);
    return int(_pending.size());
}

// ---------------------------------------------------------------- provider

ThumbnailProvider::ThumbnailProvider(qint64 cacheLimitBytes)
    : _decoder(std::make_shared<ThumbnailDecoder>(cacheLimitBytes)) {}

// Images still waiting keep the decoder; its workers end here.
ThumbnailProvider::~ThumbnailProvider() { _decoder->_close(); }

ThumbnailCache &ThumbnailProvider::cache() { return _decoder->_cache; }

QQuickImageResponse *ThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    const int width = requestedSize.width() > 0 ? requestedSize.width() : defaultWidth;
    const int height = requestedSize.width() > 0 ? std::max(0, requestedSize.height()) : 0;
    const QString path = pathOf(id);
    auto *response = new ThumbnailResponse(_decoder, path);
    const QString key = ThumbnailCache::keyOf(path, QSize(width, height));
    // Stamped before the file is read: a write during the decode makes the tile stale at once.
    const QByteArray stamp = ThumbnailCache::stampOf(path);
    if (QImage tile = _decoder->_cache.find(key, stamp); !tile.isNull()) {
        response->finishWith(std::move(tile));
        return response;
    }
    QMutexLocker lock(&_decoder->_mutex);
    if (_decoder->_closed) {
        lock.unlock();
        response->finishWith(QImage());
        return response;
    }
    DecodeJob *job = _decoder->_jobFor(key, path, width, height, stamp);
    response->waitFor(job);
    _decoder->_queue(job, shownPriority);
    return response;
}

QString ThumbnailProvider::pathOf(const QString &id) { return QUrl::fromPercentEncoding(id.toUtf8()); }

QImage ThumbnailProvider::load(const QString &path, int width, int height) {
    return thumbnail_store::decodePhoto(path, width, height);
}

void ThumbnailProvider::install(QQmlEngine *engine) {
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new ThumbnailProvider);
}

std::weak_ptr<ThumbnailDecoder> ThumbnailProvider::decoderOf(QQmlEngine *engine) {
    auto *provider = engine ? dynamic_cast<ThumbnailProvider *>(engine->imageProvider(providerId)) : nullptr;
    return provider ? std::weak_ptr<ThumbnailDecoder>(provider->_decoder) : std::weak_ptr<ThumbnailDecoder>();
}

int ThumbnailProvider::tileWidth() { return thumbnail_store::tileWidth(); }

QString ThumbnailProvider::url(const QString &path) {
    return QStringLiteral("image://thumbnail/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
}
