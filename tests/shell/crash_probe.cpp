// A program that ends the ways the crash logs are for, or warns without crashing:
//   crash_probe <folder> throw|fatal|terminate|fault|abort|qml
// throw: an exception escapes a timer's handler; fatal: qFatal; terminate: std::terminate;
// fault: a write through a null pointer (SIGSEGV); abort: std::abort (SIGABRT); qml: a QML
// handler calls a function that does not exist, three times (the program then exits 0).
// The developer log goes to <folder>/logs/velloway.log.
#include "services/crash_log.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include <sys/resource.h>

// In the sanitizer build the faults are this program's own to catch, as in the station.
extern "C" const char *__asan_default_options() { return "handle_segv=0"; }

// A real invalid write. Undefined-behaviour checks are off here: the sanitizer build would
// otherwise stop at the null pointer before the fault this probe is for.
namespace {
__attribute__((no_sanitize("undefined"))) void writeNowhere() {
    int *volatile nowhere = nullptr;
    *nowhere = 1;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_probe <folder> throw|fatal|terminate|fault|abort|qml\n");
        return 2;
    }
    // The crashes are on purpose: no core files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    devlog::setFilePath(QDir(folder).filePath(QStringLiteral("logs/velloway.log")));
    const char *how = argv[2];
    crash_log::install(folder);
    if (std::strcmp(how, "throw") == 0) {
        QTimer::singleShot(0, [] { throw std::runtime_error("boom from a timer"); });
        return app.exec();
    }
    if (std::strcmp(how, "fatal") == 0)
        qFatal("the disk is on fire");
    if (std::strcmp(how, "terminate") == 0)
        std::terminate();
    if (std::strcmp(how, "fault") == 0)
        writeNowhere();
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    if (std::strcmp(how, "qml") == 0) {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject { Component.onCompleted: notAFunction() }", QUrl("probe.qml"));
        for (int i = 0; i < 3; ++i)
            std::unique_ptr<QObject> object(component.create());
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
        const int code = app.exec();
        devlog::flush();
        return code;
    }
    return 2;
}
