// Helpers for the operator pages' QML tests, as `pagesFixture`: the photo pass design, the
// quick start flag, stored event settings and QR placements, through the scope's own
// controllers.
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/database.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <sqlite3.h>

namespace {

class OperatorPagesFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void setPassDesign(AppScope *scope, const QString &printer, const QString &sizeCode, bool defaultPaid) {
        PhotoPassConfig design = scope->printController()->photoPassConfig.value();
        design.printerName = printer;
        design.printSizeName = sizeCode;
        design.defaultPaid = defaultPaid;
        scope->printController()->photoPassConfig.set(design);
    }
    // The database refuses to write this setting ("disk is full"), or takes it again.
    Q_INVOKABLE void refuseSetting(AppScope *scope, const QString &key) {
        const QString sql = QStringLiteral(
            "CREATE TRIGGER refuse_put BEFORE INSERT ON \"s:settings\" WHEN NEW.rkey = '%1' "
            "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
            "CREATE TRIGGER refuse_change BEFORE UPDATE ON \"s:settings\" WHEN OLD.rkey = '%1' "
            "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;").arg(key);
        execute(scope, sql);
    }
    Q_INVOKABLE void acceptSettings(AppScope *scope) {
        execute(scope, QStringLiteral("DROP TRIGGER IF EXISTS refuse_put; DROP TRIGGER IF EXISTS refuse_change;"));
    }
    Q_INVOKABLE void setQuickStartSeen(AppScope *scope, bool seen) { scope->printController()->quickStartSeen.set(seen); }
    Q_INVOKABLE bool debugMode(AppScope *scope) { return scope->printController()->debugMode.value(); }
    Q_INVOKABLE int qrPlacements(AppScope *scope) { return int(scope->printController()->qrConfig.value().placements.size()); }
    Q_INVOKABLE void addSizeOverride(AppScope *scope, const QString &eventcode, const QString &from, const QString &to) {
        photos(scope)->setSizeOverride(eventcode, from, to);
    }
    Q_INVOKABLE void setMirrorPath(AppScope *scope, const QString &eventcode, const QString &path) {
        photos(scope)->setMirrorPath(eventcode, path);
    }
    // The stored pass overrides of an event ({} when none).
    Q_INVOKABLE QVariantMap passOverrides(AppScope *scope, const QString &eventcode) {
        const auto record = photos(scope)->getPhotoPassOverrides(eventcode);
        QVariantMap map;
        if (record && record->is_object()) {
            if (record->contains("isPaid"))
                map.insert(QStringLiteral("isPaid"), (*record)["isPaid"].get<bool>());
            if (record->contains("displayName"))
                map.insert(QStringLiteral("displayName"), QString::fromStdString((*record)["displayName"].get<std::string>()));
        }
        return map;
    }

private:
    static PhotoController *photos(AppScope *scope) { return qobject_cast<PhotoController *>(scope->photoController()); }
    // Beside the station's own connection, as another program on the same file would.
    static void execute(AppScope *scope, const QString &sql) {
        sqlite3 *db = nullptr;
        if (sqlite3_open(scope->database()->path().toUtf8().constData(), &db) == SQLITE_OK) {
            char *error = nullptr;
            if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
                qWarning("pagesFixture: %s", error ? error : "?");
            sqlite3_free(error);
        }
        sqlite3_close(db);
    }
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("pagesFixture"), new OperatorPagesFixture(engine));
});

} // namespace

#include "operator_pages_fixture.moc"
