// What may stand inside a co_await expression with this compiler (HACKING.md, "Coroutines").
// Each allowed form runs with values that own heap memory and checks that every object made
// is destroyed exactly once; a double destruction would also be a double free, which glibc
// or `make test-asan` reports. The forbidden forms run with a value that owns nothing, so
// that the extra destruction GCC 12 makes there is counted instead of freeing twice.
#include "support/test_support.h"

#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

using namespace testing_support;

namespace {

struct Counts {
    int made = 0;
    int gone = 0;
};
Counts counts;

// Owns heap memory: destroyed twice, it frees twice.
struct Owned {
    std::unique_ptr<int> value = std::make_unique<int>(1);
    Owned() { ++counts.made; }
    Owned(const Owned &other) : value(std::make_unique<int>(*other.value)) { ++counts.made; }
    Owned(Owned &&other) noexcept : value(std::make_unique<int>(*other.value)) { ++counts.made; }
    ~Owned() { ++counts.gone; }
    int get() const { return *value; }
};

// Owns nothing: destroyed twice, it only counts twice.
struct Tally {
    Tally() { ++counts.made; }
    Tally(const Tally &) { ++counts.made; }
    Tally(Tally &&) noexcept { ++counts.made; }
    ~Tally() { ++counts.gone; }
    int get() const { return 1; }
};

void resumeLater(std::coroutine_handle<> handle) { QTimer::singleShot(0, [handle] { handle.resume(); }); }

// An awaiter holding a value; an aggregate, so it can be braced.
template <typename Held>
struct Pause {
    Held held;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { resumeLater(handle); }
    int await_resume() const { return held.get(); }
};

// The same awaiter made by a constructor.
struct Delay {
    Owned held;
    explicit Delay(Owned value) : held(std::move(value)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { resumeLater(handle); }
    int await_resume() const { return held.get(); }
};

QCoro::Task<void> aTurn() { co_await QCoro::sleepFor(std::chrono::milliseconds(1)); }

QCoro::Task<int> byValue(Owned owned, QString text) {
    co_await aTurn();
    co_return owned.get() + int(text.size());
}

QCoro::Task<int> byReference(const Owned &owned, const QString &text) {
    co_await aTurn();
    co_return owned.get() + int(text.size());
}

QCoro::Task<int> portOf(QUrl url) {
    co_await aTurn();
    co_return url.port();
}

QCoro::Task<int> callFunction(std::function<QCoro::Task<int>()> job) {
    co_await aTurn();
    co_return co_await job();
}

template <typename Job>
QCoro::Task<int> callTemplate(Job job) {
    co_await aTurn();
    co_return co_await job();
}

struct Form {
    const char *name;
    std::function<QCoro::Task<int>()> run;
    int result;
};

// Runs each form to its end and checks its result and that nothing was destroyed twice.
void expectBalanced(const std::vector<Form> &forms) {
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        counts = {};
        EXPECT_EQ(await(form.run()), form.result);
        EXPECT_EQ(counts.gone, counts.made);
    }
}

TEST(CoroutineRule, TemporariesPassedAsArgumentsInsideCoAwaitAreDestroyedOnce) {
    expectBalanced({
        {"temporaries for by-value parameters",
         []() -> QCoro::Task<int> { co_return co_await byValue(Owned(), QStringLiteral("ab")); }, 3},
        {"braced temporaries for by-value parameters",
         []() -> QCoro::Task<int> { co_return co_await byValue(Owned{}, QString{QStringLiteral("ab")}); }, 3},
        {"a computed text",
         []() -> QCoro::Task<int> { co_return co_await byValue(Owned(), QStringLiteral("a") + QString::number(42)); }, 4},
        {"temporaries for reference parameters",
         []() -> QCoro::Task<int> { co_return co_await byReference(Owned(), QString::number(7)); }, 2},
        {"an address by value",
         []() -> QCoro::Task<int> { co_return co_await portOf(QUrl(QStringLiteral("http://127.0.0.1:5000/"))); }, 5000},
    });
}

TEST(CoroutineRule, LambdasInsideCoAwaitCaptureOnlyPointersAndReferences) {
    expectBalanced({
        {"a pointer capture (this, a raw pointer)",
         []() -> QCoro::Task<int> {
             Owned owned;
             Owned *pointer = &owned;
             co_return co_await callFunction([pointer]() -> QCoro::Task<int> { co_return pointer->get(); });
         },
         1},
        {"a reference capture",
         []() -> QCoro::Task<int> {
             Owned owned;
             co_return co_await callTemplate([&owned]() -> QCoro::Task<int> { co_return owned.get(); });
         },
         1},
        {"a value capture in a lambda named first",
         []() -> QCoro::Task<int> {
             Owned owned;
             auto job = [owned]() -> QCoro::Task<int> { co_return owned.get(); };
             co_return co_await callTemplate(job);
         },
         1},
    });
}

TEST(CoroutineRule, AwaitersAreNamedOrMadeByAConstructor) {
    expectBalanced({
        {"a named awaiter",
         []() -> QCoro::Task<int> {
             Pause<Owned> pause{Owned()};
             co_return co_await pause;
         },
         1},
        {"an awaiter made by its constructor", []() -> QCoro::Task<int> { co_return co_await Delay(Owned()); }, 1},
    });
}

// The two forms the rule forbids. With GCC 12 each destroys one object twice (with values
// that own memory: a double free). Another compiler may destroy it once; the rule stands
// while GCC 12 builds the station.
TEST(CoroutineRule, BracedAwaitersAndValueCapturesInsideCoAwaitAreWhatTheRuleForbids) {
    const Form forbidden[] = {
        {"a braced awaiter", []() -> QCoro::Task<int> { co_return co_await Pause<Tally>{Tally()}; }, 1},
        {"a lambda capturing a value with a destructor",
         []() -> QCoro::Task<int> {
             const Tally tally;
             co_return co_await callFunction([tally]() -> QCoro::Task<int> { co_return tally.get(); });
         },
         1},
    };
    for (const Form &form : forbidden) {
        SCOPED_TRACE(form.name);
        counts = {};
        EXPECT_EQ(await(form.run()), form.result);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
        EXPECT_EQ(counts.gone, counts.made + 1) << "GCC 12 no longer destroys it twice: revisit the rule";
#else
        EXPECT_GE(counts.gone, counts.made);
#endif
    }
}

} // namespace
