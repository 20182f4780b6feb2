// The runner's own fake: shows that what a source registers through addEngineSetup()
// reaches the engine of every test file (tst_harness.qml).
#include "qml_test_setup.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

class HarnessProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString runner READ runner CONSTANT)
public:
    using QObject::QObject;
    QString runner() const { return QStringLiteral("test_qml"); }
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("harnessProbe"), new HarnessProbe(engine));
});

} // namespace

#include "harness_probe.moc"
