/*
 * Tests runInWorker, which runs a callable on another thread and hands its value or exception back
 * to the awaiting coroutine. It also tests Resource<T>, which tracks loading, ready and failed
 * states for asynchronous loads. The helper after() gives each load a chosen delay, value or
 * AppError. This lets the Resource tests control which load finishes first, and check that only
 * the newest load counts and that a load outliving its resource stays harmless.
 */
#include "platform/app_error.h"
#include "platform/resource.h"
#include "platform/worker.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace testing_support;

namespace {

TEST(RunInWorker, ValuesAndExceptionsComeBackToTheAwaitingCoroutine) {
    QThread *app = QThread::currentThread();

    QThread *ranOn = nullptr;
    // The lambda owns its input through the capture and records the thread it ran on, which must
    // differ from the test's thread.
    const QByteArray out = await(runInWorker([in = QByteArray("jpeg"), &ranOn] {
        ranOn = QThread::currentThread();
        return in + " -> png";
    }));
    EXPECT_EQ(out, QByteArray("jpeg -> png"));
    EXPECT_NE(ranOn, app);

    // A std::unique_ptr result checks that move-only values can be returned through the worker.
    auto moveOnly = await(runInWorker([] { return std::make_unique<int>(42); }));
    ASSERT_TRUE(moveOnly);
    EXPECT_EQ(*moveOnly, 42);

    bool ran = false;
    await(runInWorker([&ran] { ran = true; }));
    EXPECT_TRUE(ran);

    // The awaiting side sees the job's own exception type.
    auto appError = []() -> QCoro::Task<QString> {
        try {
            co_await runInWorker([]() -> int { throw AppError(QStringLiteral("Image too large")); });
        } catch (const AppError &e) {
            co_return QStringLiteral("AppError: ") + e.message();
        } catch (...) {
            co_return QStringLiteral("something else");
        }
        // Reached only if no exception arrives. The expected text shows that AppError keeps its
        // own type and message across the thread hop.
        co_return QStringLiteral("no exception");
    };
    EXPECT_EQ(await(appError()), QStringLiteral("AppError: Image too large"));

    auto voidThrows = []() -> QCoro::Task<QString> {
        try {
            co_await runInWorker([] { throw std::out_of_range("row 7"); });
        } catch (const std::out_of_range &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    EXPECT_EQ(await(voidThrows()), QStringLiteral("row 7"));
}

// Sleeps ms milliseconds on the event loop, then throws AppError if fail is set and otherwise
// returns value.
QCoro::Task<int> after(int ms, int value, bool fail = false) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    if (fail)
        throw AppError(QStringLiteral("Not authenticated"));
    co_return value;
}

TEST(Resource, LoadsThenReadyOrFailedAndKeepsTheLastValue) {
    Resource<int> r;
    QSignalSpy spy(&r, &ResourceState::changed);
    EXPECT_TRUE(r.isLoading());
    EXPECT_FALSE(r.value().has_value());

    await(r.load([] { return after(1, 7); }));
    EXPECT_TRUE(r.isReady());
    EXPECT_EQ(r.value(), 7);
    EXPECT_EQ(spy.count(), 2); // loading, ready

    await(r.load([] { return after(1, 0, true); }));
    EXPECT_TRUE(r.isFailed());
    EXPECT_EQ(r.error(), QStringLiteral("Not authenticated"));
    EXPECT_EQ(r.value(), 7) << "the last value stays";
    // The same failed state must also be readable through the Qt properties "failed" and "error".
    EXPECT_EQ(r.property("failed").toBool(), true);
    EXPECT_EQ(r.property("error").toString(), QStringLiteral("Not authenticated"));

    // setReady must clear the previous error and report Ready through the "status" property.
    r.setReady(9);
    EXPECT_TRUE(r.error().isEmpty());
    EXPECT_EQ(r.property("status").value<ResourceState::Status>(), ResourceState::Status::Ready);
}

// slow starts first but finishes after fast. The final value 2 shows that the older load's result
// 1 was dropped when it finished.
TEST(Resource, OnlyTheLatestLoadCounts) {
    Resource<int> r;
    auto slow = r.load([] { return after(50, 1); });
    auto fast = r.load([] { return after(1, 2); });
    await(std::move(fast));
    await(std::move(slow));
    EXPECT_EQ(r.value(), 2);
    EXPECT_TRUE(r.isReady());
}

TEST(Resource, ALoadOutlivingItsResourceDoesNothing) {
    auto r = std::make_unique<Resource<int>>();
    auto pending = r->load([] { return after(5, 1); });
    // The resource is destroyed while its load still sleeps, so the load finishes with nothing
    // left to write to.
    r.reset();
    await(std::move(pending)); // must not touch the destroyed resource
    SUCCEED();
}

} // namespace
