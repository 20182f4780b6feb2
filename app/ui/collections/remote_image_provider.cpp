#include "ui/collections/remote_image_provider.h"

#include "providers.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

namespace {

constexpr qint64 maxPixels = 100'000'000;

// One image: fetched by a network manager of its own on the thread that asked (the
// engine's image thread, which runs an event loop), decoded there when the answer is in.
class RemoteImageResponse : public QQuickImageResponse {
public:
    RemoteImageResponse(const QString &address, int width, int timeoutMs) : _width(width) {
        const QUrl url(address);
        if (!AppScope::isWebAddress(address)) {
            finish();
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        _manager = new QNetworkAccessManager(this);
        _reply = _manager->get(request);
        // The limit is for the whole answer: a transfer timeout alone would let a server
        // that sends a byte now and then hold the card forever.
        QTimer::singleShot(timeoutMs, _reply, [reply = _reply] { reply->abort(); });
        connect(_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received > RemoteImageProvider::maxBytes || total > RemoteImageProvider::maxBytes)
                _reply->abort();
        });
        connect(_reply, &QNetworkReply::finished, this, [this] {
            const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (_reply->error() == QNetworkReply::NoError && status == 200 && !_cancelled)
                _image = decode(_reply->readAll());
            _reply->deleteLater();
            _reply = nullptr;
            finish();
        });
    }

    void cancel() override {
        _cancelled = true;
        if (_reply)
            _reply->abort(); // finished follows, and with it the response's own finished()
    }
    QQuickTextureFactory *textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    QString errorString() const override { return _image.isNull() ? QStringLiteral("no image") : QString(); }

private:
    QImage decode(QByteArray bytes) const {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        if (!stored.isValid() || qint64(stored.width()) * stored.height() > maxPixels)
            return {};
        if (stored.width() > _width)
            reader.setScaledSize(QSize(_width, std::max(1, int(qint64(stored.height()) * _width / stored.width()))));
        return reader.read();
    }
    void finish() {
        // Queued: the engine connects only after this response is handed back.
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }

    int _width;
    QNetworkAccessManager *_manager = nullptr;
    QNetworkReply *_reply = nullptr;
    QImage _image;
    bool _cancelled = false;
};

} // namespace

QQuickImageResponse *RemoteImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    const int width = requestedSize.width() > 0 ? requestedSize.width() : defaultWidth;
    return new RemoteImageResponse(addressOf(id), width, _timeoutMs);
}

void RemoteImageProvider::install(QQmlEngine *engine) {
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new RemoteImageProvider);
}

QString RemoteImageProvider::url(const QString &address) {
    return QStringLiteral("image://remote/") + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

QString RemoteImageProvider::addressOf(const QString &id) { return QUrl::fromPercentEncoding(id.toUtf8()); }
