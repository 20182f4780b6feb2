#include "platform/video_player.h"

#include <QByteArray>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QThreadPool>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <clocale>
#include <cstring>

namespace {

std::atomic<int> livePlayers{0};

// Where libmpv instances wind down: ending one joins its threads and closes its outputs,
// which would hold whichever thread let go of it last.
QThreadPool &retirePool() {
    static QThreadPool pool;
    return pool;
}

VideoCore makeCore() {
    mpv_handle *handle = mpv_create();
    if (!handle)
        return {};
    return VideoCore(handle, [](mpv_handle *ended) { retirePool().start([ended] { mpv_terminate_destroy(ended); }); });
}

void *glProcAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

} // namespace

// ---- VideoPlayer ----

VideoPlayer::Options &VideoPlayer::defaults() {
    static Options options;
    return options;
}

void VideoPlayer::useCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

int VideoPlayer::liveCount() { return livePlayers.load(); }

VideoPlayer::VideoPlayer(const QString &path, QObject *parent) : QObject(parent), _path(path) {
    ++livePlayers;
    const Options options = defaults();
    _drawsFrames = options.videoOutput == QLatin1String("libmpv");
    // Changing the locale here would change it under every thread that runs: it is set
    // once at start-up instead.
    const char *numbers = std::setlocale(LC_NUMERIC, nullptr);
    if (!numbers || std::strcmp(numbers, "C") != 0) {
        _fail(QStringLiteral("libmpv needs the C numeric locale, and it is %1").arg(QString::fromLatin1(numbers)));
        return;
    }
    _core = makeCore();
    if (!_core) {
        _fail(QStringLiteral("libmpv could not be created"));
        return;
    }
    mpv_handle *mpv = _core.get();
    mpv_set_option_string(mpv, "terminal", "no");
    mpv_set_option_string(mpv, "msg-level", "all=no");
    mpv_set_option_string(mpv, "osc", "no");
    mpv_set_option_string(mpv, "input-default-bindings", "no");
    mpv_set_option_string(mpv, "loop-playlist", "inf");
    mpv_set_option_string(mpv, "keepaspect", "yes");
    mpv_set_option_string(mpv, "vo", options.videoOutput.toUtf8().constData());
    if (!options.audioOutput.isEmpty())
        mpv_set_option_string(mpv, "ao", options.audioOutput.toUtf8().constData());
    if (mpv_initialize(mpv) < 0) {
        _core.reset();
        _fail(QStringLiteral("libmpv could not start"));
        return;
    }
    mpv_set_wakeup_callback(
        mpv,
        [](void *context) {
            QMetaObject::invokeMethod(static_cast<VideoPlayer *>(context), [context] {
                static_cast<VideoPlayer *>(context)->_drainEvents();
            }, Qt::QueuedConnection);
        },
        this);
    if (!_drawsFrames)
        play();
}

VideoPlayer::~VideoPlayer() {
    if (_core) {
        // No more events for this object (none is in flight once this returns); the
        // playback stops now, though a render context may keep the instance a moment.
        mpv_set_wakeup_callback(_core.get(), nullptr, nullptr);
        const char *stop[] = {"stop", nullptr};
        mpv_command_async(_core.get(), 0, stop);
    }
    --livePlayers;
}

void VideoPlayer::play() {
    if (_playing || !_core)
        return;
    _playing = true;
    const QByteArray file = _path.toUtf8();
    const char *command[] = {"loadfile", file.constData(), nullptr};
    mpv_command_async(_core.get(), 0, command);
}

void VideoPlayer::_fail(const QString &why) {
    if (_failed)
        return;
    _failed = true;
    _failure = why;
    emit playbackFailed();
}

void VideoPlayer::_drainEvents() {
    while (_core) {
        mpv_event *event = mpv_wait_event(_core.get(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE:
            ++_starts;
            emit started();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR)
                _fail(QString::fromUtf8(mpv_error_string(end->error)));
            break;
        }
        default: break;
        }
    }
}

// ---- VideoRenderContext ----

VideoRenderContext::VideoRenderContext(VideoCore core, std::function<void()> frameReady)
    : _core(std::move(core)), _frameReady(std::make_shared<std::function<void()>>(std::move(frameReady))) {
    if (!_core || !QOpenGLContext::currentContext())
        return;
    mpv_opengl_init_params gl{&glProcAddress, nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&_context, _core.get(), params) < 0) {
        _context = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        _context, [](void *ready) { (*static_cast<std::function<void()> *>(ready))(); }, _frameReady.get());
}

VideoRenderContext::~VideoRenderContext() {
    if (!_context)
        return;
    // No callback is in flight once this returns; the context goes before the instance.
    mpv_render_context_set_update_callback(_context, nullptr, nullptr);
    mpv_render_context_free(_context);
}

bool VideoRenderContext::render(unsigned fbo, QSize size) {
    if (!_context || size.isEmpty())
        return false;
    if (mpv_render_context_update(_context) & MPV_RENDER_UPDATE_FRAME)
        _hasFrame = true;
    mpv_opengl_fbo target{int(fbo), size.width(), size.height(), 0};
    int flip = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    return mpv_render_context_render(_context, params) >= 0 && _hasFrame;
}
