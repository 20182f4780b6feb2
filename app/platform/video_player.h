#pragma once

// One looping video over libmpv: the file plays and repeats without end, with no on-screen
// controls, the default volume and no terminal output. Decoding runs on libmpv's own
// threads; the app thread only hears of starts and failures. Frames are drawn by a
// VideoRenderContext on the scene graph's render thread, never on the app thread.
//
//   VideoPlayer::useCNumericLocale();        // once at start-up, before worker threads
//   VideoPlayer player(path);
//   // on the render thread, with its OpenGL context current:
//   VideoRenderContext frames(player.core(), [] { /* a new frame: schedule a render */ });
//   player.play();                           // opens the file once frames have a target
//   frames.render(fbo, size);
//
// A file that cannot be played ends with failed() and playbackFailed(). Headless runs
// (tests) set the video and audio outputs to "null": the player then opens the file at
// once, decodes and loops as usual, and makes no frames.

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

struct mpv_handle;
struct mpv_render_context;

// A libmpv instance, shared by its player (app thread) and its frames' render context
// (render thread), so neither outlives the other's use of it. The last owner ends it on a
// worker thread: neither the app nor the render thread waits for libmpv to wind down.
using VideoCore = std::shared_ptr<mpv_handle>;

class VideoPlayer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // "libmpv": frames through a VideoRenderContext; "null": none.
        QString videoOutput = QStringLiteral("libmpv");
        // Empty: the system's default audio output.
        QString audioOutput;
    };
    // What new players use (tests set the null outputs).
    static Options &defaults();

    // libmpv reads and writes numbers the C way and refuses to start otherwise. The
    // locale is the whole process's: set it once at start-up, after the application object
    // (which takes the locale from the environment) and before any worker thread exists.
    static void useCNumericLocale();

    explicit VideoPlayer(const QString &path, QObject *parent = nullptr);
    ~VideoPlayer() override;

    QString path() const { return _path; }
    // True when frames need a VideoRenderContext: play() then waits for one.
    bool drawsFrames() const { return _drawsFrames; }
    // Opens the file (once). libmpv shows no video it opened before a render context
    // existed, so with frames to draw this comes after the context is made.
    void play();
    // How often the file has started playing (the first time and every loop).
    int starts() const { return _starts; }
    bool failed() const { return _failed; }
    // Why it failed, for the log.
    QString failure() const { return _failure; }
    // The libmpv instance for a render context; empty once failed at the start.
    VideoCore core() const { return _core; }

    // How many players exist (tests: a replaced player is gone).
    static int liveCount();

signals:
    void started();
    void playbackFailed();

private:
    void _drainEvents();
    void _fail(const QString &why);

    QString _path;
    VideoCore _core;
    bool _drawsFrames = false;
    bool _playing = false;
    int _starts = 0;
    bool _failed = false;
    QString _failure;
};

// The render-thread half of a player: libmpv's render context over the OpenGL context
// that is current where it is made. Make, use and destroy it on one thread with that
// context current (a Qt Quick renderer's render()).
class VideoRenderContext {
public:
    // `frameReady` is called from libmpv's threads when a new frame can be drawn; it must
    // only schedule a render.
    VideoRenderContext(VideoCore core, std::function<void()> frameReady);
    ~VideoRenderContext();
    VideoRenderContext(const VideoRenderContext &) = delete;
    VideoRenderContext &operator=(const VideoRenderContext &) = delete;

    bool isValid() const { return _context != nullptr; }
    const VideoCore &core() const { return _core; }
    // Draws the current frame, fitted and centred on black, into the framebuffer object
    // `fbo` of `size` pixels; true once the video has given a frame.
    bool render(unsigned fbo, QSize size);

private:
    VideoCore _core;
    mpv_render_context *_context = nullptr;
    bool _hasFrame = false;
    std::shared_ptr<std::function<void()>> _frameReady;
};
