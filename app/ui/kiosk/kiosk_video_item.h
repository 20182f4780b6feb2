#pragma once

// The idle view's video surface: a looping player for `path` whose frames are drawn fitted
// into the item, centred, on whatever lies below (black in the kiosk). A new path releases
// the old player and starts a new one; no path, no player. A file that cannot be played
// leaves the item empty.
//
//   KioskVideoSurface { anchors.fill: parent; path: backend.idleVideoPath }

#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QUrl>

#include <memory>

#include <QtQml/qqmlregistration.h>

class VideoPlayer;

class KioskVideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY pathChanged)
    // A frame has been drawn since the last path.
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
public:
    explicit KioskVideoSurface(QQuickItem *parent = nullptr);
    ~KioskVideoSurface() override;

    QString path() const { return _path; }
    void setPath(const QString &path);
    bool hasPlayer() const { return bool(_player); }
    bool hasFrame() const { return !_frame.isNull(); }
    VideoPlayer *player() const { return _player.get(); }

signals:
    void pathChanged();
    void frameChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void _takeFrame();

    QString _path;
    std::unique_ptr<VideoPlayer> _player;
    QImage _frame;
    bool _frameDirty = false;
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
