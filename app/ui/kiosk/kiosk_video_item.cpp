#include "ui/kiosk/kiosk_video_item.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/video_player.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <functional>

// How the render thread and libmpv's threads reach the item, which lives on the app
// thread and may go away first.
struct VideoSurfaceLink {
    QMutex mutex;
    KioskVideoSurface *item = nullptr;

    // Runs `fn` on the item's thread, if the item is still there by then.
    void post(std::function<void(KioskVideoSurface *)> fn) {
        QMutexLocker lock(&mutex);
        if (!item)
            return;
        KioskVideoSurface *target = item;
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(target); }, Qt::QueuedConnection);
    }
};

// On the render thread: a render context for the item's current player, made in render()
// where the OpenGL context is current, and the player's frames drawn into the item's
// framebuffer object.
class KioskVideoRenderer : public QQuickFramebufferObject::Renderer {
public:
    void synchronize(QQuickFramebufferObject *item) override {
        // The app thread waits while this runs.
        auto *surface = static_cast<KioskVideoSurface *>(item);
        _wanted = surface->_player && !surface->_failed ? surface->_player->core() : VideoCore();
        _link = surface->_link;
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override {
        return new QOpenGLFramebufferObject(size);
    }

    void render() override {
        if (_context && _context->core() != _wanted)
            _context.reset();
        if (!_context && _wanted) {
            const std::shared_ptr<VideoSurfaceLink> link = _link;
            // A frame is due: the item is scheduled, and its next sync renders here.
            _context = std::make_unique<VideoRenderContext>(_wanted, [link] {
                link->post([](KioskVideoSurface *surface) { surface->update(); });
            });
            const void *core = _wanted.get();
            const bool valid = _context->isValid();
            link->post([core, valid](KioskVideoSurface *surface) {
                if (valid)
                    surface->_renderContextReady(core);
                else if (surface->_player && surface->_player->core().get() == core)
                    surface->_fail(QStringLiteral("libmpv could not draw with OpenGL"));
            });
            _drawn = false;
        }
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (_context && _context->render(fbo->handle(), fbo->size())) {
            if (!_drawn) {
                _drawn = true;
                const void *core = _context->core().get();
                _link->post([core](KioskVideoSurface *surface) { surface->_frameDrawn(core); });
            }
            return;
        }
        // Nothing to show: the item stays clear.
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }

private:
    VideoCore _wanted;
    std::shared_ptr<VideoSurfaceLink> _link;
    std::unique_ptr<VideoRenderContext> _context;
    bool _drawn = false;
};

KioskVideoSurface::KioskVideoSurface(QQuickItem *parent)
    : QQuickFramebufferObject(parent), _link(std::make_shared<VideoSurfaceLink>()) {
    _link->item = this;
}

KioskVideoSurface::~KioskVideoSurface() {
    QMutexLocker lock(&_link->mutex);
    _link->item = nullptr;
}

QQuickFramebufferObject::Renderer *KioskVideoSurface::createRenderer() const { return new KioskVideoRenderer; }

void KioskVideoSurface::setPath(const QString &path) {
    if (_path == path)
        return;
    _path = path;
    // The old player goes before the new one starts.
    _player.reset();
    const bool hadFrame = std::exchange(_hasFrame, false);
    const bool hadFailed = std::exchange(_failed, false);
    if (!_path.isEmpty()) {
        _player = std::make_unique<VideoPlayer>(_path);
        // Queued: the player is let go after its own signal has returned.
        connect(_player.get(), &VideoPlayer::playbackFailed, this, [this] {
            if (_player)
                _fail(_player->failure());
        }, Qt::QueuedConnection);
        if (_player->failed())
            _fail(_player->failure());
    }
    emit pathChanged();
    if (hadFrame)
        emit frameChanged();
    if (hadFailed && !_failed)
        emit failedChanged();
    update();
}

QSGNode *KioskVideoSurface::updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) {
    // The app thread waits while this runs. The framebuffer's node is made only when
    // there are frames to draw, and only where the window draws with OpenGL.
    if (!old) {
        if (!_player || !_player->drawsFrames() || _failed || !window())
            return nullptr;
        const QSGRendererInterface *renderer = window()->rendererInterface();
        if (!renderer || renderer->graphicsApi() != QSGRendererInterface::OpenGL) {
            _link->post([core = _player->core().get()](KioskVideoSurface *surface) {
                if (surface->_player && surface->_player->core().get() == core)
                    surface->_fail(QStringLiteral("its frames need OpenGL, and this window does not draw with it"));
            });
            return nullptr;
        }
    }
    return QQuickFramebufferObject::updatePaintNode(old, data);
}

void KioskVideoSurface::_renderContextReady(const void *core) {
    if (_player && _player->core().get() == core)
        _player->play();
}

void KioskVideoSurface::_frameDrawn(const void *core) {
    if (!_player || _player->core().get() != core || _hasFrame)
        return;
    _hasFrame = true;
    emit frameChanged();
}

void KioskVideoSurface::_fail(const QString &why) {
    if (_failed)
        return;
    _failed = true;
    // A black screen looks broken to guests: the logo shows instead.
    devLog(QStringLiteral("[kiosk] The idle video %1 cannot be played (%2): showing the logo").arg(_path, why));
    _player.reset();
    emit pathChanged();
    emit failedChanged();
    update();
}

QUrl KioskAssets::logo() {
    return QUrl::fromLocalFile(QDir(assetsFolder()).filePath(QStringLiteral("quillon-white-logo.png")));
}
