#pragma once

// Runs a short job on a pool thread and awaits it from the app thread:
//
//   auto job = runInWorker([jpeg] { return toPng(jpeg); });
//   QByteArray png = co_await std::move(job);
//
// (The lambda captures a value, so it is not written inside the co_await: HACKING.md.)
//
// Give the job copies (bytes in, bytes out): it runs while the app goes on. Whatever the
// job throws is rethrown at the co_await with its own type (an AppError stays an AppError).

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace worker_detail {
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};
} // namespace worker_detail

template <typename F>
auto runInWorker(F fn) -> QCoro::Task<std::invoke_result_t<F &>> {
    using R = std::invoke_result_t<F &>;
    using Outcome = worker_detail::Outcome<R>;
    // The job never throws into QtConcurrent (which would wrap it); its outcome travels in a
    // shared pointer so move-only results work too.
    QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run([fn = std::move(fn)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                outcome->value.emplace(fn());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    });
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}
