#include "ui/kiosk/kiosk_video_item.h"

#include "platform/paths.h"
#include "platform/video_player.h"

#include <QDir>

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

KioskVideoSurface::KioskVideoSurface(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

KioskVideoSurface::~KioskVideoSurface() = default;

void KioskVideoSurface::setPath(const QString &path) {
    if (_path == path)
        return;
    _path = path;
    // The old player goes before the new one starts.
    _player.reset();
    _frame = QImage();
    _frameDirty = true;
    if (!_path.isEmpty()) {
        _player = std::make_unique<VideoPlayer>(_path);
        connect(_player.get(), &VideoPlayer::frameReady, this, &KioskVideoSurface::_takeFrame);
    }
    emit pathChanged();
    emit frameChanged();
    update();
}

void KioskVideoSurface::_takeFrame() {
    if (!_player)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize bound = (size() * ratio).toSize();
    QImage frame = _player->renderFrame(bound);
    if (frame.isNull())
        return;
    const bool first = _frame.isNull();
    _frame = std::move(frame);
    _frameDirty = true;
    if (first)
        emit frameChanged();
    update();
}

QSGNode *KioskVideoSurface::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGSimpleTextureNode *>(old);
    if (_frame.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        _frameDirty = true;
    }
    if (_frameDirty) {
        node->setTexture(window()->createTextureFromImage(_frame));
        _frameDirty = false;
    }
    // The whole frame, fitted and centred.
    const QSizeF fitted = QSizeF(_frame.size()).scaled(size(), Qt::KeepAspectRatio);
    node->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    return node;
}

QUrl KioskAssets::logo() {
    return QUrl::fromLocalFile(QDir(assetsFolder()).filePath(QStringLiteral("quillon-white-logo.png")));
}
