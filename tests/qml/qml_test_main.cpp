// Runner of the QML tests (tests/qml/**/tst_*.qml): offscreen, Material style, the app's
// QML module importable as `import Velloway`, and any warning a test did not announce with
// ignoreWarning() fails the run. Fakes of controllers come from sources under tests/qml/
// through qml_testing::addEngineSetup() (qml_test_setup.h).
//
// While the test log runs it takes every message, sorts out the ignored ones and prints
// the rest as QWARN/QCRITICAL/QFATAL lines; it gives nothing back to a handler of ours.
// So the runner has the log also write to a file and fails the run on such lines there.
// Messages outside the log (before it starts) reach our own handler and count too.
#include "qml_test_setup.h"

#include "platform/leftover_work.h"
#include "platform/video_player.h"

#include <QtQuickTest>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

// Defined by the app library's QML module; referring to it keeps libapp.so (and so the
// module's types and files) linked in.
void qml_register_types_Velloway();

namespace {

std::vector<qml_testing::EngineSetup> &engineSetups() {
    static std::vector<qml_testing::EngineSetup> setups;
    return setups;
}

QtMessageHandler defaultHandler = nullptr;
QMutex warningsMutex;
QStringList warningsOutsideLog;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&warningsMutex);
        warningsOutsideLog << message;
    }
    defaultHandler(type, context, message);
}

QStringList warningsInLog(const QString &path) {
    QStringList found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("the test log %1 could not be read").arg(path)};
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("QWARN") || line.startsWith("QCRITICAL") || line.startsWith("QFATAL") ||
            line.startsWith("QSYSTEM"))
            found << QString::fromUtf8(line);
    }
    return found;
}

QString logFilePath;

// What the run has printed as warnings so far, for tests to check at a point of their own
// (`warningLog.lines()`); a warning fails the run in any case.
class WarningLog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QStringList lines() const {
        QStringList found;
        {
            QMutexLocker lock(&warningsMutex);
            found = warningsOutsideLog;
        }
        return found + warningsInLog(logFilePath);
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // As the station does at start-up, for the kiosk's idle video.
        VideoPlayer::useCNumericLocale();
    }

    void qmlEngineAvailable(QQmlEngine *engine) {
        // The module's files are compiled into libapp.so under this prefix, which Qt 6.4
        // does not search by default.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("warningLog"), new WarningLog(engine));
        for (const auto setup : engineSetups())
            setup(engine);
    }
};

} // namespace

bool qml_testing::addEngineSetup(EngineSetup setup) {
    engineSetups().push_back(setup);
    return true;
}

int main(int argc, char **argv) {
    static volatile auto keepAppLinked = &qml_register_types_Velloway;
    (void)keepAppLinked;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultHandler = qInstallMessageHandler(recordWarnings);

    QTemporaryDir logDir;
    if (!logDir.isValid()) {
        std::fprintf(stderr, "test_qml: no temporary folder for the test log\n");
        return 1;
    }
    // Qt warns when it has no runtime folder; give it a private one rather than let that
    // fail every run.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(logDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", logDir.path().toLocal8Bit());
    }
    const QString logPath = logDir.filePath(QStringLiteral("log.txt"));
    logFilePath = logPath;
    const QByteArray logOption = logPath.toLocal8Bit() + ",txt";
    std::vector<char *> args(argv, argv + argc);
    bool ownOutput = false;
    for (int i = 1; i < argc; ++i)
        ownOutput = ownOutput || std::strcmp(argv[i], "-o") == 0;
    char dashO[] = "-o", console[] = "-,txt";
    if (!ownOutput) {
        args.push_back(dashO);
        args.push_back(console);
    }
    args.push_back(dashO);
    args.push_back(const_cast<char *>(logOption.constData()));
    args.push_back(nullptr);

    QTEST_SET_MAIN_SOURCE_PATH
    // The application outlives the test runner's windows, so that what they left waiting
    // can end before the process does.
    std::vector<char *> appArgs = args;
    int appArgc = int(appArgs.size()) - 1;
    QGuiApplication app(appArgc, appArgs.data());
    Setup setup;
    int failures = quick_test_main_with_setup(int(args.size()) - 1, args.data(), "velloway_qml",
                                              QUICK_TEST_SOURCE_DIR, &setup);
    finishLeftoverWork();

    QStringList warnings;
    {
        QMutexLocker lock(&warningsMutex);
        warnings = warningsOutsideLog;
    }
    warnings += warningsInLog(logPath);
    if (!warnings.isEmpty()) {
        std::fprintf(stdout, "FAIL!  : %d QML warning(s) the tests did not expect:\n", int(warnings.size()));
        for (const QString &warning : warnings)
            std::fprintf(stdout, "   %s\n", qPrintable(warning));
        std::fflush(stdout);
        failures += int(warnings.size());
    }
    return failures;
}

#include "qml_test_main.moc"
