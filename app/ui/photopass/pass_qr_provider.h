#pragma once

// The designer's sample QR codes, drawn by the same encoder as the printed pass:
// "image://passqr/<level>/<percent-encoded text>" at the size the Image asks for. The
// engine caches each image, so a code is drawn again only when its level or text (the
// layer's id) changes, or its size.
//
//   Image { source: PassQr.url(qrText, errorCorrection); sourceSize: Qt.size(side, side) }

#include <QObject>
#include <QQuickImageProvider>
#include <QString>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;

class PassQrProvider : public QQuickImageProvider {
public:
    static inline const QString providerId = QStringLiteral("passqr");
    PassQrProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    static void install(QQmlEngine *engine);
    static QString url(const QString &text, const QString &errorCorrection);
};

class PassQr : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PassQr(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QString url(const QString &text, const QString &errorCorrection) {
        return PassQrProvider::url(text, errorCorrection);
    }
};
