#pragma once

// One looping video over libmpv: the file plays at once and repeats without end, with no
// on-screen controls, the default volume and no terminal output. Frames come through
// libmpv's render API into memory (renderFrame), for a Qt Quick item to draw. A file that
// cannot be played only ends playback (failed()); nothing is shown or logged for it.
//
//   VideoPlayer player(path);
//   connect(&player, &VideoPlayer::frameReady, item, &QQuickItem::update);
//
// Headless runs (tests) set the video and audio outputs to "null": the player then decodes
// and loops as usual but makes no frames.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

struct mpv_handle;
struct mpv_render_context;

class VideoPlayer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // "libmpv": frames through the render API; "null": none.
        QString videoOutput = QStringLiteral("libmpv");
        // Empty: the system's default audio output.
        QString audioOutput;
    };
    // What new players use (tests set the null outputs).
    static Options &defaults();

    explicit VideoPlayer(const QString &path, QObject *parent = nullptr);
    ~VideoPlayer() override;

    QString path() const { return _path; }
    // How often the file has started playing (the first time and every loop).
    int starts() const { return _starts; }
    bool failed() const { return _failed; }
    // The video's own size once known.
    QSize videoSize() const { return _videoSize; }
    // The current frame at most `bound` large, keeping the video's shape; null without one.
    QImage renderFrame(QSize bound);

    // How many players exist (tests: a replaced player is gone).
    static int liveCount();

signals:
    void frameReady();
    void started();
    void playbackFailed();

private:
    void _drainEvents();
    void _renderUpdate();

    QString _path;
    mpv_handle *_mpv = nullptr;
    mpv_render_context *_render = nullptr;
    int _starts = 0;
    bool _failed = false;
    QSize _videoSize;
};
