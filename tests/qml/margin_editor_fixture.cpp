// Opens the visual margin editor through the app's own entry, as the printers page does,
// and keeps its answer. Tests reach it as `marginEditorFixture`.
#include "qml_test_setup.h"

#include "providers.h"
#include "ui/json_variant.h"
#include "ui/printers/printer_dialogs.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

class MarginEditorFixture : public QObject {
    Q_OBJECT
    // The edited margins (JSON) of the last answer, or null; answers counts them.
    Q_PROPERTY(QVariant lastAnswer READ lastAnswer NOTIFY answered)
    Q_PROPERTY(int answers READ answers NOTIFY answered)
public:
    explicit MarginEditorFixture(QObject *parent) : QObject(parent) {}

    QVariant lastAnswer() const { return _lastAnswer; }
    int answers() const { return _answers; }

    // {"config": {...}, "name", "widthMm", "heightMm", "mode", "defaultsMode"}; no printer,
    // 300 x 300 dpi.
    Q_INVOKABLE void ask(AppScope *scope, const QVariantMap &request) { _ask(scope, request); }

signals:
    void answered();

private:
    QCoro::Task<void> _ask(QPointer<AppScope> scope, QVariantMap values) {
        printer_dialogs::MarginEditRequest request;
        request.config = MarginConfig::fromJson(json_variant::fromVariant(values.value(QStringLiteral("config"))));
        request.mode = printModeFromName(values.value(QStringLiteral("mode")).toString()).value_or(PrintMode::normal);
        request.sizeName = values.value(QStringLiteral("name")).toString();
        request.sizeCode = QStringLiteral("default");
        request.widthMm = values.value(QStringLiteral("widthMm")).toDouble();
        request.heightMm = values.value(QStringLiteral("heightMm")).toDouble();
        request.dpi = std::pair<int, int>(300, 300);
        request.defaultsMode = values.value(QStringLiteral("defaultsMode")).toBool();
        const std::optional<MarginConfig> edited =
            co_await printer_dialogs::showVisualMarginAdjustDialog(*scope->dialogs(), request, scope.data());
        _lastAnswer = edited ? json_variant::toVariant(edited->toJson()) : QVariant::fromValue(nullptr);
        ++_answers;
        emit answered();
    }

    QVariant _lastAnswer;
    int _answers = 0;
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("marginEditorFixture"), new MarginEditorFixture(engine));
});

} // namespace

#include "margin_editor_fixture.moc"
