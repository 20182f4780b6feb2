// Helpers for the pools card's and the placement editor's QML tests, as `poolsFixture`:
// pools and their queue counts through the scope's own pool controller, and the stored
// QR placements.
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/print_pool_controller.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <QCoro/QCoroTask>

namespace {

class PoolsFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A pool as the create flow makes it (the controller changes its list at once).
    Q_INVOKABLE void createPool(AppScope *scope, const QString &name, const QStringList &printers,
                                const QStringList &sizes, bool isDefault) {
        scope->printPoolController()->createPool(name, printers, sizes, isDefault);
    }
    Q_INVOKABLE QStringList poolNames(AppScope *scope) {
        QStringList names;
        for (const PrintPool &pool : scope->printPoolController()->pools.value())
            names << pool.name;
        return names;
    }
    // Open jobs per printer, as a refresh would leave them.
    Q_INVOKABLE void setJobCounts(AppScope *scope, const QVariantMap &counts) {
        QMap<QString, int> jobs;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            jobs.insert(it.key(), it.value().toInt());
        scope->printPoolController()->jobCounts.set(jobs);
    }
    // The stored placement of a size key ({} when none).
    Q_INVOKABLE QVariantMap placement(AppScope *scope, const QString &key) {
        for (const auto &[k, p] : scope->printController()->qrConfig.value().placements)
            if (k == key) {
                QVariantMap map{{QStringLiteral("anchor"), p.anchor}, {QStringLiteral("sizeFraction"), p.sizeFraction}};
                if (p.isFreeform()) {
                    map.insert(QStringLiteral("x"), *p.x);
                    map.insert(QStringLiteral("y"), *p.y);
                }
                return map;
            }
        return {};
    }
    Q_INVOKABLE void setPlacement(AppScope *scope, const QString &key, const QString &anchor) {
        QrPlacement placement = QrPlacement::defaults();
        placement.anchor = anchor;
        PrintController *print = scope->printController();
        print->qrConfig.set(print->qrConfig.value().copyWith({.placements = print->qrConfig.value().placementsWith(key, placement)}));
    }
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("poolsFixture"), new PoolsFixture(engine));
});

} // namespace

#include "pools_fixture.moc"
