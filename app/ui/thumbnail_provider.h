#pragma once

// Photo thumbnails for the grids: "image://thumbnail/<percent-encoded file path>" decodes
// the file on a pool of worker threads at the width the tile shows (300 px unless the
// Image asks for another sourceSize), never at the photo's own size. A JPEG is decoded by
// libjpeg from memory at the smallest DCT scale that still covers that width; a tile no
// larger than the photo's kept thumbnail (thumbnail_store.h) is made from that instead, and
// a photo without one gets it the first time its tile is decoded. Tiles stay
// in a bounded cache, so paging back to photos shown a moment ago decodes nothing. A page
// that knows its photos asks for their tiles (and the next page's) before its Images do.
//
//   Image { source: ThumbnailProvider.url(path); asynchronous: true }

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <QtQml/qqmlregistration.h>

#include "imaging/thumbnail_store.h"

#include <memory>

class QQmlEngine;
struct DecodeJob;
class ThumbnailResponse;

// Decoded tiles by file and requested size, safe from any thread. An entry is valid only
// while its file is the one it was decoded from (same inode, size and change time), so a
// photo written again under its name is decoded again. Bounded by the bytes of its pixels;
// the least recently used tiles go first.
class ThumbnailCache {
public:
    // The page on screen, the page decoded ahead and the page before (3 x 100 tiles of 300 px).
    static constexpr qint64 defaultLimitBytes = 96ll * 1024 * 1024;
    // Only tile-sized pictures are kept: a full-screen preview would push out dozens of tiles.
    static constexpr qint64 maxTilePixels = 512 * 512;

    explicit ThumbnailCache(qint64 limitBytes = defaultLimitBytes);

    // What identifies the file on disk now; empty when it cannot be read.
    static QByteArray stampOf(const QString &path);
    static QString keyOf(const QString &path, QSize requested);

    // The tile, or a null image when it is not held or its file has changed since.
    QImage find(const QString &key, const QByteArray &stamp);
    // Keeps a tile decoded from the file as `stamp` found it (before reading it).
    void insert(const QString &key, const QByteArray &stamp, const QImage &image);
    qint64 heldBytes() const;
    qint64 limitBytes() const;
    int count() const;

private:
    struct Entry {
        QByteArray stamp;
        QImage image;
    };
    mutable QMutex _mutex;
    QCache<QString, Entry> _tiles; // cost in KiB
};

class ThumbnailDecoder;

class ThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int defaultWidth = thumbnail_store::kTileWidth;
    static inline const QString providerId = QStringLiteral("thumbnail");

    explicit ThumbnailProvider(qint64 cacheLimitBytes = ThumbnailCache::defaultLimitBytes);
    ~ThumbnailProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The photo at `path`, upright, `width` pixels wide (smaller photos keep their size);
    // with a `height` too, fitted inside width x height. A null image when it cannot be read.
    static QImage load(const QString &path, int width = defaultWidth, int height = 0);
    // Adds the provider to the engine unless it has one.
    static void install(QQmlEngine *engine);
    // The engine's provider's decoder, for pages that know their photos before their tiles
    // ask; empty without a provider.
    static std::weak_ptr<ThumbnailDecoder> decoderOf(QQmlEngine *engine);
    static QString url(const QString &path);
    // The width the grids' Images ask for (300 px on this screen's pixels).
    static int tileWidth();
    // The file path of an id (the part of the address after "image://thumbnail/").
    static QString pathOf(const QString &id);

    ThumbnailCache &cache();
    const std::shared_ptr<ThumbnailDecoder> &decoder() const { return _decoder; }

private:
    std::shared_ptr<ThumbnailDecoder> _decoder;
};

// The decodes of the provider's worker threads, one per tile however many ask for it: an
// Image's request joins the decode a page started before its tiles were made. Workers run
// below the app's and the render thread's priority, so a page being drawn stays smooth.
class ThumbnailDecoder {
public:
    explicit ThumbnailDecoder(qint64 cacheLimitBytes);
    ~ThumbnailDecoder();

    // Decodes the tiles of `shown` (the page on screen, in its order) into the cache, and
    // after them, at a lower priority, those of `ahead` (the page the operator opens next),
    // `width` pixels wide, before any Image asks. It replaces what `owner` wanted before:
    // decodes only that wanted and no Image waits for are dropped unless already running.
    // `ahead` is cut to what the cache holds beside `shown`.
    void prefetch(const void *owner, const QStringList &shown, const QStringList &ahead = {},
                  int width = ThumbnailProvider::defaultWidth);
    void forget(const void *owner) { prefetch(owner, {}, {}); }
    // Decodes waiting or running (for tests).
    int pendingCount() const;

private:
    friend class ThumbnailProvider;
    friend struct DecodeJob;
    friend class ThumbnailResponse;

    // The tile from the photo's kept thumbnail when it holds enough, else from the photo
    // (keeping a thumbnail made on the way). Any thread.
    QImage _tile(const QString &path, int width, int height) const;
    // Under _mutex.
    DecodeJob *_jobFor(const QString &key, const QString &path, int width, int height, const QByteArray &stamp);
    void _queue(DecodeJob *job, int priority);
    void _dropIfUnwanted(DecodeJob *job);
    void _close();

    ThumbnailCache _cache;
    const int _storedWidth; // the width thumbnails are kept at
    QThreadPool _pool;
    mutable QMutex _mutex;
    QHash<QString, DecodeJob *> _pending; // by cache key: queued or running
    bool _closed = false;
};

// The provider's address for QML, as the singleton `Thumbnails`.
class Thumbnails : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Thumbnails(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QString url(const QString &path) { return ThumbnailProvider::url(path); }
};
