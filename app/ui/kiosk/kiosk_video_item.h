#pragma once

// The idle view's video surface: a looping player for `path` whose frames libmpv draws,
// fitted and centred on black, on the scene graph's render thread (OpenGL). The app thread
// only hears that a frame is due and schedules the item, so a guest's touch never waits
// for a frame. A new path releases the old player and starts a new one; no path, no
// player. A video that cannot be shown (a file that does not play, or a window that does
// not draw with OpenGL) sets `failed`, with a log line, and the idle view shows the logo.
//
//   KioskVideoSurface { anchors.fill: parent; path: backend.idleVideoPath }

#include <QQuickFramebufferObject>
#include <QString>
#include <QUrl>

#include <memory>

#include <QtQml/qqmlregistration.h>

class VideoPlayer;
struct VideoSurfaceLink;

class KioskVideoSurface : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY pathChanged)
    // A frame of this path has been drawn.
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
public:
    explicit KioskVideoSurface(QQuickItem *parent = nullptr);
    ~KioskVideoSurface() override;

    QString path() const { return _path; }
    void setPath(const QString &path);
    bool hasPlayer() const { return bool(_player); }
    bool hasFrame() const { return _hasFrame; }
    bool failed() const { return _failed; }
    VideoPlayer *player() const { return _player.get(); }

    Renderer *createRenderer() const override;

signals:
    void pathChanged();
    void frameChanged();
    void failedChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;

private:
    friend class KioskVideoRenderer;
    void _fail(const QString &why);
    // The render thread has a render context for `core`: its player may open the file.
    void _renderContextReady(const void *core);
    void _frameDrawn(const void *core);

    QString _path;
    std::unique_ptr<VideoPlayer> _player;
    bool _hasFrame = false;
    bool _failed = false;
    std::shared_ptr<VideoSurfaceLink> _link;
};

// The kiosk's own pictures among the app's assets, as the singleton `KioskAssets`.
class KioskAssets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The white logo of the idle view without a video.
    Q_PROPERTY(QUrl logo READ logo CONSTANT)
public:
    explicit KioskAssets(QObject *parent = nullptr) : QObject(parent) {}
    static QUrl logo();
};
