// The idle video's player headless (no video or audio output): it loops, a new path
// releases the old player, no path makes none, a file that cannot be played falls back to
// the logo with a log line, and the process's locale is the program's to set, not the
// player's.
#include "platform/video_player.h"
#include "ui/kiosk/kiosk_video_item.h"

#include "screens/station.h"
#include "support/sample_video.h"
#include "support/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

using testing_support::waitUntil;

namespace {

// The numbers libmpv needs, set once as the station's start-up does (the application
// object of the test's main took the environment's locale).
class CNumericLocale : public ::testing::Environment {
public:
    void SetUp() override { VideoPlayer::useCNumericLocale(); }
};
const auto *const cNumericLocale = ::testing::AddGlobalTestEnvironment(new CNumericLocale);

// A two-second clip of 20 frames.
QString makeClip(const QString &folder) {
    return sample_video::writeClip(folder + QStringLiteral("/clip.y4m"), 64, 48, 20, 10);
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
    ASSERT_TRUE(waitUntil([&] { return player.starts() >= 3 || player.failed(); }));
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
    ASSERT_TRUE(waitUntil([&] { return surface.player()->starts() >= 1; }));

    surface.setPath(QString());
    EXPECT_FALSE(surface.hasPlayer());
    EXPECT_EQ(VideoPlayer::liveCount(), before);
}

TEST_F(VideoPlayerTest, AFileThatCannotBePlayedFallsBackToTheLogoWithALogLine) {
    QFile junk(folder.path() + QStringLiteral("/junk.mp4"));
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    WarningCatcher warnings;
    for (const QString &path : {junk.fileName(), folder.path() + QStringLiteral("/missing.mp4")}) {
        SCOPED_TRACE(path.toStdString());
        testing_support::LogCapture log;
        KioskVideoSurface surface;
        QSignalSpy failed(&surface, &KioskVideoSurface::failedChanged);
        surface.setPath(path);
        ASSERT_TRUE(waitUntil([&] { return surface.failed(); }));
        EXPECT_EQ(failed.count(), 1);
        // The player is let go; the path stays, and the idle view shows the logo for it.
        EXPECT_FALSE(surface.hasPlayer());
        EXPECT_EQ(surface.path(), path);
        EXPECT_TRUE(log.contains(QStringLiteral("[kiosk] The idle video ") + path + QStringLiteral(" cannot be played")))
            << log.lines().join('\n').toStdString();
        // Another path is tried afresh.
        surface.setPath(makeClip(folder.path()));
        EXPECT_FALSE(surface.failed());
        EXPECT_TRUE(surface.hasPlayer());
    }
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST_F(VideoPlayerTest, APlayerLeavesTheProcessLocaleAloneAndFailsWithoutCNumbers) {
    const QString clip = makeClip(folder.path());
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_EQ(before, "C");
    // A locale that writes numbers another way (a station set up for another language).
    if (!std::setlocale(LC_NUMERIC, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale here";
    {
        VideoPlayer player(clip);
        EXPECT_TRUE(player.failed());
        EXPECT_TRUE(player.failure().contains(QStringLiteral("C numeric locale"))) << player.failure().toStdString();
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
    }
    std::setlocale(LC_NUMERIC, "C");
    VideoPlayer player(clip);
    ASSERT_TRUE(waitUntil([&] { return player.starts() >= 1 || player.failed(); }));
    EXPECT_FALSE(player.failed()) << player.failure().toStdString();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

} // namespace
