#pragma once

// Images from web addresses for the screens (a cloud collection's thumbnail):
// "image://remote/<percent-encoded address>" fetches the address on the engine's image
// thread with a 30 s limit for the whole answer and at most 20 MiB, and decodes it there
// at the width the Image asks for. Only http and https addresses with a host are fetched
// (redirects never to a less safe address); anything else, an error status or an image
// that does not decode gives no image, so the Image shows its error state.
//
//   Image { source: RemoteImageProvider::url(thumbUrl) /* from a model role */; sourceSize.width: 400 }

#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;

class RemoteImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int timeoutMs = 30'000;
    static constexpr qint64 maxBytes = 20 * 1024 * 1024;
    static constexpr int defaultWidth = 400;
    static inline const QString providerId = QStringLiteral("remote");

    // Tests give a shorter limit.
    explicit RemoteImageProvider(int limitMs = timeoutMs) : _timeoutMs(limitMs) {}

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // Adds the provider to the engine unless it has one.
    static void install(QQmlEngine *engine);
    static QString url(const QString &address);
    // The address of an id (the part after "image://remote/").
    static QString addressOf(const QString &id);

private:
    int _timeoutMs;
};
