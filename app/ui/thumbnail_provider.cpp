#include "ui/thumbnail_provider.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

namespace {
constexpr qint64 maxPixels = 100'000'000;
} // namespace

namespace {

// One thumbnail: decoded on the pool unless cancelled first, then handed to the engine.
class ThumbnailResponse : public QQuickImageResponse, public QRunnable {
public:
    ThumbnailResponse(QString path, int width, int height)
        : _path(std::move(path)), _width(width), _height(height) {
        setAutoDelete(false);
    }

    void run() override {
        if (!_cancelled.loadAcquire())
            _image = ThumbnailProvider::load(_path, _width, _height);
        emit finished();
    }
    void cancel() override { _cancelled.storeRelease(1); }
    QQuickTextureFactory *textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }

private:
    QString _path;
    int _width;
    int _height;
    QImage _image;
    QAtomicInt _cancelled;
};

} // namespace

ThumbnailProvider::ThumbnailProvider() { _pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount())); }

ThumbnailProvider::~ThumbnailProvider() { _pool.waitForDone(); }

QQuickImageResponse *ThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    const int width = requestedSize.width() > 0 ? requestedSize.width() : defaultWidth;
    auto *response = new ThumbnailResponse(pathOf(id), width, requestedSize.width() > 0 ? requestedSize.height() : 0);
    _pool.start(response);
    return response;
}

QString ThumbnailProvider::pathOf(const QString &id) { return QUrl::fromPercentEncoding(id.toUtf8()); }

QImage ThumbnailProvider::load(const QString &path, int width, int height) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // Nothing larger than 100 megapixels is decoded, not even scaled down.
    if (stored.isValid() && qint64(stored.width()) * stored.height() > maxPixels)
        return {};
    if (stored.isValid() && stored.width() > 0 && stored.height() > 0) {
        // The scale applies to the stored pixels, before the EXIF turn: a photo stored
        // sideways is shown with its stored height across.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const int across = turned ? stored.height() : stored.width();
        const int down = turned ? stored.width() : stored.height();
        double factor = across > width ? double(width) / double(across) : 1.0;
        if (height > 0 && down * factor > height)
            factor = double(height) / double(down);
        if (factor < 1.0) {
            reader.setScaledSize(QSize(std::max(1, int(stored.width() * factor + 0.5)),
                                       std::max(1, int(stored.height() * factor + 0.5))));
        }
    }
    return reader.read();
}

void ThumbnailProvider::install(QQmlEngine *engine) {
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new ThumbnailProvider);
}

QString ThumbnailProvider::url(const QString &path) {
    return QStringLiteral("image://thumbnail/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
}
