#pragma once

// Photo thumbnails for the grids: "image://thumbnail/<percent-encoded file path>" decodes
// the file on the engine's image threads at the width the tile shows (300 px unless the
// Image asks for another sourceSize), never at the photo's own size. A JPEG is decoded by
// libjpeg at the smallest DCT scale that still covers that width.
//
//   Image { source: ThumbnailProvider.url(path); asynchronous: true }

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;

class ThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int defaultWidth = 300;
    static inline const QString providerId = QStringLiteral("thumbnail");

    ThumbnailProvider();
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

private:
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
