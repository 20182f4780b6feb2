#include "platform/video_player.h"

#include <QMetaObject>

#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <clocale>

namespace {
std::atomic<int> livePlayers{0};
} // namespace

VideoPlayer::Options &VideoPlayer::defaults() {
    static Options options;
    return options;
}

int VideoPlayer::liveCount() { return livePlayers.load(); }

VideoPlayer::VideoPlayer(const QString &path, QObject *parent) : QObject(parent), _path(path) {
    ++livePlayers;
    // libmpv refuses to start under a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    _mpv = mpv_create();
    if (!_mpv) {
        _failed = true;
        return;
    }
    const Options options = defaults();
    mpv_set_option_string(_mpv, "terminal", "no");
    mpv_set_option_string(_mpv, "msg-level", "all=no");
    mpv_set_option_string(_mpv, "osc", "no");
    mpv_set_option_string(_mpv, "input-default-bindings", "no");
    mpv_set_option_string(_mpv, "loop-playlist", "inf");
    mpv_set_option_string(_mpv, "keepaspect", "yes");
    mpv_set_option_string(_mpv, "sw-fast", "yes");
    mpv_set_option_string(_mpv, "vo", options.videoOutput.toUtf8().constData());
    if (!options.audioOutput.isEmpty())
        mpv_set_option_string(_mpv, "ao", options.audioOutput.toUtf8().constData());
    if (mpv_initialize(_mpv) < 0) {
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        _failed = true;
        return;
    }
    mpv_set_wakeup_callback(
        _mpv,
        [](void *context) {
            QMetaObject::invokeMethod(static_cast<VideoPlayer *>(context), [context] {
                static_cast<VideoPlayer *>(context)->_drainEvents();
            }, Qt::QueuedConnection);
        },
        this);
    if (options.videoOutput == QLatin1String("libmpv")) {
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&_render, _mpv, params) >= 0) {
            mpv_render_context_set_update_callback(
                _render,
                [](void *context) {
                    QMetaObject::invokeMethod(static_cast<VideoPlayer *>(context), [context] {
                        static_cast<VideoPlayer *>(context)->_renderUpdate();
                    }, Qt::QueuedConnection);
                },
                this);
        } else {
            _render = nullptr;
        }
    }
    const QByteArray file = path.toUtf8();
    const char *command[] = {"loadfile", file.constData(), nullptr};
    mpv_command_async(_mpv, 0, command);
}

VideoPlayer::~VideoPlayer() {
    // The render context goes first; queued callbacks die with this object.
    if (_render) {
        mpv_render_context_set_update_callback(_render, nullptr, nullptr);
        mpv_render_context_free(_render);
    }
    if (_mpv) {
        mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
        mpv_terminate_destroy(_mpv);
    }
    --livePlayers;
}

void VideoPlayer::_drainEvents() {
    while (_mpv) {
        mpv_event *event = mpv_wait_event(_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE:
            ++_starts;
            emit started();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR && !_failed) {
                _failed = true;
                emit playbackFailed();
            }
            break;
        }
        case MPV_EVENT_VIDEO_RECONFIG: {
            int64_t w = 0, h = 0;
            mpv_get_property(_mpv, "dwidth", MPV_FORMAT_INT64, &w);
            mpv_get_property(_mpv, "dheight", MPV_FORMAT_INT64, &h);
            _videoSize = QSize(int(w), int(h));
            break;
        }
        default: break;
        }
    }
}

void VideoPlayer::_renderUpdate() {
    if (_render && (mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME))
        emit frameReady();
}

QImage VideoPlayer::renderFrame(QSize bound) {
    if (!_render || _videoSize.isEmpty() || bound.isEmpty())
        return {};
    // Never more pixels than the video has, nor than the item shows.
    QSize size = _videoSize.scaled(bound, Qt::KeepAspectRatio);
    if (size.width() > _videoSize.width())
        size = _videoSize;
    if (size.isEmpty())
        return {};
    QImage frame(size, QImage::Format_RGBX8888);
    int dims[2] = {frame.width(), frame.height()};
    size_t stride = size_t(frame.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dims},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("rgb0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(_render, params) < 0)
        return {};
    return frame;
}
