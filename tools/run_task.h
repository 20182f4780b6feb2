#pragma once

// For the command-line tools: runs a coroutine to its end on the event loop and gives its
// value, or nothing with the failure's text in *error.

#include <QCoro/QCoroTask>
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
