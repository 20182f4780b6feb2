#include "services/crash_log.h"

#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQmlError>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace crash_log {

namespace {

struct State {
    QMutex mutex;
    QString folder;
    bool installed = false;
    std::terminate_handler previousTerminate = nullptr;
    QtMessageHandler previousMessages = nullptr;
};

State &state() {
    static State s;
    return s;
}

QString folderNow() {
    QMutexLocker lock(&state().mutex);
    return state().folder;
}

[[noreturn]] void onTerminate() {
    QString details = QStringLiteral("std::terminate called");
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            details = QStringLiteral("Uncaught exception (%1): %2")
                          .arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
        } catch (...) {
            details = QStringLiteral("Uncaught exception of an unknown type");
        }
    }
    write(folderNow(), details);
    std::terminate_handler previous;
    {
        QMutexLocker lock(&state().mutex);
        previous = state().previousTerminate;
    }
    if (previous)
        previous();
    std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    QtMessageHandler previous;
    {
        QMutexLocker lock(&state().mutex);
        previous = state().previousMessages;
    }
    if (type == QtFatalMsg) {
        QString details = QStringLiteral("Fatal: ") + message;
        if (context.file)
            details += QStringLiteral("\n  at %1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
        if (context.function)
            details += QStringLiteral("\n  in %1").arg(QString::fromUtf8(context.function));
        write(folderNow(), details);
    }
    if (previous) {
        previous(type, context, message);
    } else {
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

const QString kEngineHook = QStringLiteral("crashLogHook");

} // namespace

QString write(const QString &folder, const QString &details) {
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QDir dir(folder);
    for (int n = 1; n < 1000; ++n) {
        const QString name = QStringLiteral("crash-log-") + stamp +
                             (n == 1 ? QString() : QStringLiteral("-") + QString::number(n)) + QStringLiteral(".txt");
        QFile file(dir.filePath(name));
        // NewOnly: two errors in one millisecond each keep their own file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        file.write(details.toUtf8());
        file.write("\n");
        return file.fileName();
    }
    return {};
}

void install(const QString &folder) {
    QMutexLocker lock(&state().mutex);
    State &s = state();
    s.folder = folder;
    if (s.installed)
        return;
    s.installed = true;
    s.previousTerminate = std::set_terminate(onTerminate);
    lock.unlock(); // qInstallMessageHandler may log through the current handler
    QtMessageHandler previous = qInstallMessageHandler(onMessage);
    lock.relock();
    s.previousMessages = previous;
}

void uninstall() {
    QMutexLocker lock(&state().mutex);
    State &s = state();
    if (!s.installed)
        return;
    s.installed = false;
    std::set_terminate(s.previousTerminate);
    const QtMessageHandler previous = s.previousMessages;
    lock.unlock();
    qInstallMessageHandler(previous);
}

bool isInstalled() {
    QMutexLocker lock(&state().mutex);
    return state().installed;
}

QString describe(const QList<QQmlError> &errors) {
    QStringList lines;
    for (const QQmlError &error : errors)
        lines << error.toString();
    return lines.join(QLatin1Char('\n'));
}

void attach(QQmlEngine &engine) {
    if (engine.findChild<QObject *>(kEngineHook, Qt::FindDirectChildrenOnly))
        return;
    auto *hook = new QObject(&engine);
    hook->setObjectName(kEngineHook);
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, hook, [](const QList<QQmlError> &errors) {
        const QString details = describe(errors);
        devLog(QStringLiteral("[crash] ") + details);
        write(folderNow(), details);
    });
}

void detach(QQmlEngine &engine) {
    if (auto *hook = engine.findChild<QObject *>(kEngineHook, Qt::FindDirectChildrenOnly)) {
        delete hook;
        engine.setOutputWarningsToStandardError(true);
    }
}

} // namespace crash_log
