#include "ui/thumbnail_provider.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QQmlEngine>
#include <QUrl>

namespace {
constexpr qint64 maxPixels = 100'000'000;
} // namespace

ThumbnailProvider::ThumbnailProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading) {}

QImage ThumbnailProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const int width = requestedSize.width() > 0 ? requestedSize.width() : defaultWidth;
    QImage image = load(QUrl::fromPercentEncoding(id.toUtf8()), width);
    if (size)
        *size = image.size();
    return image;
}

QImage ThumbnailProvider::load(const QString &path, int width) {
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
        if (across > width) {
            const double factor = double(width) / double(across);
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
