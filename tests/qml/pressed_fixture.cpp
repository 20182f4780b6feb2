// What the answering-dialog table reads and sets on the station, as `pressedFixture`:
// values the screens store through their controllers (overrides, margins, the pass
// design, watched events, badge queues), files the station wrote or is to read, and the
// QR setting that makes a manual print ask.
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "ui/json_variant.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>

namespace {

class PressedFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // QR codes on prints, and whether a manual print asks ("ask") or always adds it.
    Q_INVOKABLE void setQr(AppScope *scope, bool enabled, const QString &mode) {
        PrintController *print = scope->printController();
        QrConfig config = print->qrConfig.value();
        config.enabled = enabled;
        config.mode = mode == QLatin1String("ask") ? QrMode::ask : QrMode::always;
        print->qrConfig.set(config);
    }
    // The event's size overrides, original size -> size matched as.
    Q_INVOKABLE QVariantMap sizeOverrides(AppScope *scope, const QString &eventcode) const {
        QVariantMap map;
        const QMap<QString, QString> overrides = photos(scope)->getSizeOverrides(eventcode);
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    // The default margins as stored (their JSON form).
    Q_INVOKABLE QVariant defaultMargins(AppScope *scope) const {
        return json_variant::toVariant(scope->printController()->defaultMargins.value().toJson());
    }
    // The stored photo pass design (its map form).
    Q_INVOKABLE QVariant passDesign(AppScope *scope) const {
        return json_variant::toVariant(scope->printController()->photoPassConfig.value().toMap());
    }
    Q_INVOKABLE bool isWatching(AppScope *scope, const QString &eventcode) const {
        return qobject_cast<QuillonApiController *>(scope->quillonApiController())->isWatching(eventcode);
    }
    // Codes of the events that have a badge queue.
    Q_INVOKABLE QStringList badgeQueueEvents(AppScope *scope) const {
        QStringList codes;
        for (const DbRecord &record : scope->database()->store(PhotoController::externalSourcesStore).find(Finder()))
            codes << record.key.toString();
        return codes;
    }
    // Names of the files in the Documents folder (where the choosers start).
    Q_INVOKABLE QStringList documents() const {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).entryList(QDir::Files);
    }
    // A file of the Documents folder for an open chooser to offer: this text, or a small
    // PNG picture for a name ending in ".png".
    Q_INVOKABLE void putDocument(const QString &name, const QString &text = QString()) const {
        const QString path =
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
        if (name.endsWith(QLatin1String(".png"))) {
            QImage picture(60, 40, QImage::Format_RGB32);
            picture.fill(QColor(0x1E, 0x88, 0xE5));
            picture.save(path, "PNG");
            return;
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

private:
    static PhotoController *photos(AppScope *scope) { return qobject_cast<PhotoController *>(scope->photoController()); }
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("pressedFixture"), new PressedFixture(engine));
});

} // namespace

#include "pressed_fixture.moc"
