#pragma once

// Photo thumbnails for the grids: "image://thumbnail/<percent-encoded file path>" decodes
// the file on a pool of worker threads at the width the tile shows (300 px unless the
// Image asks for another sourceSize), never at the photo's own size. A JPEG is decoded by
// libjpeg from memory at the smallest DCT scale that still covers that width. Tiles stay
// in a bounded cache, so paging back to photos shown a moment ago decodes nothing.
//
//   Image { source: ThumbnailProvider.url(path); asynchronous: true }

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;

// Decoded tiles by file and requested size, safe from any thread. An entry is valid only
// while its file is the one it was decoded from (same inode, size and change time), so a
// photo written again under its name is decoded again. Bounded by the bytes of its pixels;
// the least recently used tiles go first.
class ThumbnailCache {
public:
    static constexpr qint64 defaultLimitBytes = 64ll * 1024 * 1024;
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
    int count() const;

private:
    struct Entry {
        QByteArray stamp;
        QImage image;
    };
    mutable QMutex _mutex;
    QCache<QString, Entry> _tiles; // cost in KiB
};

class ThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int defaultWidth = 300;
    static inline const QString providerId = QStringLiteral("thumbnail");

    explicit ThumbnailProvider(qint64 cacheLimitBytes = ThumbnailCache::defaultLimitBytes);
    ~ThumbnailProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The photo at `path`, upright, `width` pixels wide (smaller photos keep their size);
    // with a `height` too, fitted inside width x height. A null image when it cannot be read.
    static QImage load(const QString &path, int width = defaultWidth, int height = 0);
    // Adds the provider to the engine unless it has one.
    static void install(QQmlEngine *engine);
    static QString url(const QString &path);
    // The file path of an id (the part of the address after "image://thumbnail/").
    static QString pathOf(const QString &id);

    ThumbnailCache &cache() { return _cache; }

private:
    ThumbnailCache _cache;
    QThreadPool _pool;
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
