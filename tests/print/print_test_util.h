#pragma once

// Awaiting coroutines that may throw. QCoro 0.8's waitFor never returns when the task
// throws (its helper coroutine swallows the exception and never quits the loop), so the
// task runs inside a wrapper that carries the exception out and rethrows it here.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace print_test {

template <typename T>
T run(QCoro::Task<T> &&task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr *err) -> QCoro::Task<bool> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *err = std::current_exception();
            }
            co_return true;
        };
        QCoro::waitFor(wrapper(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr *err) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                *err = std::current_exception();
            }
            co_return std::nullopt;
        };
        std::optional<T> result = QCoro::waitFor(wrapper(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace print_test
