#pragma once

// For the command-line tools: runs a coroutine to its end on the event loop and gives its
// value, or nothing with the failure's text in *error.

#include "platform/leftover_work.h"
#include "platform/log.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QString>

#include <exception>
#include <optional>

template <typename T>
std::optional<T> runTask(QCoro::Task<T> &&task, QString *error) {
    auto wrapper = [](QCoro::Task<T> inner, QString *err) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::exception &e) {
            *err = QString::fromUtf8(e.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapper(std::move(task), error));
}

// main() of a tool that draws off screen (unless a platform is given) and logs to stderr
// only: the tool's body runs with the application made, and what its objects left waiting
// ends once they are gone, before the process does.
inline int offscreenToolMain(int &argc, char **argv, int (*body)()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    const int code = body();
    finishLeftoverWork();
    return code;
}
