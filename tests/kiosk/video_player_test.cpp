// The idle video's player headless (no video or audio output): it loops, a new path
// releases the old player, no path makes none, and an unplayable file passes quietly.
#include "platform/video_player.h"
#include "ui/kiosk/kiosk_video_item.h"

#include "screens/station.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using screens_test::waitFor;

namespace {

// A two-second clip of 20 frames (YUV4MPEG2, which the player reads without a codec).
QString makeClip(const QString &folder) {
    const int w = 64, h = 48, frames = 20;
    QFile file(folder + QStringLiteral("/clip.y4m"));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray("YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n"));
    for (int f = 0; f < frames; ++f) {
        file.write("FRAME\n");
        file.write(QByteArray(w * h, char(16 + f * 10)));      // Y
        file.write(QByteArray(w * h / 2, char(128)));           // U and V
    }
    return file.fileName();
}

// Qt warnings raised while it lives.
QStringList *caughtWarnings = nullptr;
class WarningCatcher {
public:
    WarningCatcher() {
        caughtWarnings = &_messages;
        _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg && type != QtInfoMsg && caughtWarnings)
                caughtWarnings->append(message);
        });
    }
    ~WarningCatcher() {
        qInstallMessageHandler(_previous);
        caughtWarnings = nullptr;
    }
    QStringList messages() const { return _messages; }

private:
    QStringList _messages;
    QtMessageHandler _previous = nullptr;
};

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = VideoPlayer::defaults();
        VideoPlayer::defaults().videoOutput = QStringLiteral("null");
        VideoPlayer::defaults().audioOutput = QStringLiteral("null");
    }
    void TearDown() override { VideoPlayer::defaults() = saved; }
    VideoPlayer::Options saved;
    QTemporaryDir folder;
};

TEST_F(VideoPlayerTest, AClipLoopsPastTwoOfItsDurations) {
    VideoPlayer player(makeClip(folder.path()));
    // The third start comes after two whole plays.
    ASSERT_TRUE(waitFor([&] { return player.starts() >= 3 || player.failed(); }, 30'000));
    EXPECT_FALSE(player.failed());
}

TEST_F(VideoPlayerTest, TheSurfaceKeepsOnePlayerForItsPathAndNoneWithout) {
    const QString clip = makeClip(folder.path());
    const int before = VideoPlayer::liveCount();
    KioskVideoSurface surface;
    EXPECT_FALSE(surface.hasPlayer());
    EXPECT_EQ(VideoPlayer::liveCount(), before);

    surface.setPath(clip);
    ASSERT_TRUE(surface.hasPlayer());
    QPointer<VideoPlayer> first = surface.player();
    const QString copy = folder.path() + QStringLiteral("/other.y4m");
    QFile::copy(clip, copy);
    surface.setPath(copy);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(VideoPlayer::liveCount(), before + 1);
    EXPECT_EQ(surface.player()->path(), copy);
    ASSERT_TRUE(waitFor([&] { return surface.player()->starts() >= 1; }, 30'000));

    surface.setPath(QString());
    EXPECT_FALSE(surface.hasPlayer());
    EXPECT_EQ(VideoPlayer::liveCount(), before);
}

TEST_F(VideoPlayerTest, AnUnplayableFileEndsQuietly) {
    QFile junk(folder.path() + QStringLiteral("/junk.mp4"));
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    WarningCatcher warnings;
    for (const QString &path : {junk.fileName(), folder.path() + QStringLiteral("/missing.mp4")}) {
        VideoPlayer player(path);
        ASSERT_TRUE(waitFor([&] { return player.failed(); }, 30'000)) << path.toStdString();
        EXPECT_EQ(player.renderFrame(QSize(100, 100)), QImage());
    }
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

} // namespace
