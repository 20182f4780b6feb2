// The kiosk's settings and timings for the QML tests, as `kioskFixture`: the kiosk's
// timers short, the idle video headless, and the print controller's kiosk settings (which
// QML cannot reach, by design) set from here.
#include "qml_test_setup.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/video_player.h"
#include "providers.h"
#include "ui/kiosk/kiosk_screen_backend.h"
#include "ui/kiosk/kiosk_view_models.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

namespace {

class KioskFixture : public QObject {
    Q_OBJECT
public:
    explicit KioskFixture(QObject *parent) : QObject(parent) {
        KioskTiming timing;
        timing.reload = std::chrono::milliseconds(100);
        timing.hold = std::chrono::milliseconds(300);
        timing.holdFrame = std::chrono::milliseconds(16);
        timing.secondMs = 1000;
        KioskTiming::current() = timing;
        VideoPlayer::defaults().videoOutput = QStringLiteral("null");
        VideoPlayer::defaults().audioOutput = QStringLiteral("null");
        KioskBokehModel::setSeedForTests(11);
        // The app's own assets (the idle logo).
        qputenv("VELLOWAY_ASSETS_DIR", QByteArray(VELLOWAY_SOURCE_DIR "/app/assets"));
    }

    // How long the two-finger hold takes in kiosks opened from now on.
    Q_INVOKABLE void setHoldMs(int ms) { KioskTiming::current().hold = std::chrono::milliseconds(ms); }
    // How long copies prompts opened from now on take no press.
    Q_INVOKABLE void setCopiesSettleMs(int ms) { KioskTiming::current().copiesSettle = std::chrono::milliseconds(ms); }
    // How long views coming in take no press, in kiosks opened from now on.
    Q_INVOKABLE void setViewSettleMs(int ms) { KioskTiming::current().viewSettle = std::chrono::milliseconds(ms); }
    Q_INVOKABLE void setSlideshow(AppScope *scope, bool on) { scope->printController()->kioskSlideshowEnabled.set(on); }
    Q_INVOKABLE void setIdleVideo(AppScope *scope, const QString &path) {
        scope->printController()->kioskIdleVideoPath.set(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    }
    Q_INVOKABLE QString idleVideo(AppScope *scope) const {
        return scope->printController()->kioskIdleVideoPath.value().value_or(QString());
    }
    Q_INVOKABLE QString selectedEventcode(AppScope *scope) const {
        return scope->printController()->kioskSelectedEventcode.value().value_or(QString());
    }
    Q_INVOKABLE void setSelectedEventcode(AppScope *scope, const QString &code) {
        scope->printController()->kioskSelectedEventcode.set(code);
    }
    Q_INVOKABLE bool isPin(AppScope *scope, const QString &pin) const { return scope->printController()->isKioskPin(pin); }
    // Dialogs open now (the keypads, the copies prompt).
    Q_INVOKABLE int openDialogs(AppScope *scope) const { return scope->dialogs()->pendingCount(); }
    // Takes a photo's file away, as a guest would find it after a disk was cleared.
    Q_INVOKABLE QString removePhotoFile(AppScope *scope, const QString &fileId) {
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const std::optional<Photo> photo = photos->getPhoto(fileId);
        if (!photo || !photo->path || !QFile::remove(*photo->path))
            return {};
        return *photo->path;
    }
    // A file named as a video that is none.
    Q_INVOKABLE QString junkVideo() {
        QFile file(_folder.filePath(QStringLiteral("junk.mp4")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'x'));
        return file.fileName();
    }

private:
    QTemporaryDir _folder;
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("kioskFixture"), new KioskFixture(engine));
});

} // namespace

#include "kiosk_fixture.moc"
