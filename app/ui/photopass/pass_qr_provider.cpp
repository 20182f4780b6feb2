#include "ui/photopass/pass_qr_provider.h"

#include "imaging/photo_pass.h"
#include "platform/log.h"

#include <QQmlEngine>
#include <QUrl>

#include <algorithm>

QImage PassQrProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString level = slash < 0 ? QString() : QUrl::fromPercentEncoding(id.left(slash).toLatin1());
    const QString text = QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
    // A side the canvas can show; a code below its own module count is drawn at one
    // pixel per module and scaled.
    const int side = std::clamp(std::max(requestedSize.width(), requestedSize.height()), 16, 2048);
    QImage image;
    try {
        image = renderQrCode(text, side, level);
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[PhotoPass] Sample QR failed: ") + QString::fromUtf8(error.what()));
        image = QImage(side, side, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    if (size)
        *size = image.size();
    return image;
}

void PassQrProvider::install(QQmlEngine *engine) {
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new PassQrProvider);
}

QString PassQrProvider::url(const QString &text, const QString &errorCorrection) {
    return QStringLiteral("image://passqr/") + QString::fromLatin1(QUrl::toPercentEncoding(errorCorrection)) + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(text));
}
