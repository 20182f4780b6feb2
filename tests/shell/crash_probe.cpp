// A program that fails the way the crash logs are for:
//   crash_probe <folder> throw|fatal|terminate|qml
// throw: an exception escapes a timer's handler; fatal: qFatal; terminate: std::terminate;
// qml: a QML handler calls a function that does not exist (the program then exits 0).
#include "services/crash_log.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <sys/resource.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_probe <folder> throw|fatal|terminate|qml\n");
        return 2;
    }
    // The crashes are on purpose: no core files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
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
    if (std::strcmp(how, "qml") == 0) {
        QQmlEngine engine;
        crash_log::attach(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject { Component.onCompleted: notAFunction() }", QUrl("probe.qml"));
        std::unique_ptr<QObject> object(component.create());
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
        return app.exec();
    }
    return 2;
}
