/*
 * Tests MethodChannelRegistry and MethodChannel. A handler set for a channel name receives each
 * call with a MethodResult, which it may copy and answer from any thread, and the tests expect the
 * caller's reply to come through the app thread's event loop exactly once. The cases cover two
 * answers racing each other, awaited calls through invokeMethod, unknown channels, handlers that
 * throw, shutdown(), and destroying the registry while workers are still answering. flushEvents
 * drains posted events so that queued replies run before the checks.
 */
#include "platform/method_channel.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

// Sends and processes posted events three times over, so that events posted while earlier ones ran
// are delivered too.
void flushEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

TEST(MethodChannel, RepliesRacingFromTwoWorkerThreadsArriveOnceOnTheAppThread) {
    MethodChannelRegistry registry;
    std::vector<std::thread> workers;
    // The handler starts two threads that each hold a copy of the same MethodResult; the shared
    // start flag releases both of them at once to make the race as close as possible.
    registry.setHandler(QStringLiteral("printing"),
                        [&](const QString &, const QVariant &args, MethodResult result) {
                            // Two copies of the result answer at the same moment from two threads.
                            auto start = std::make_shared<std::atomic_bool>(false);
                            for (int t = 0; t < 2; ++t)
                                workers.emplace_back([result, start, t, args] {
                                    while (!start->load())
                                        std::this_thread::yield();
                                    // The value shows which thread won: in round 7, thread 0
                                    // answers 70 and thread 1 answers 71.
                                    result.success(args.toInt() * 10 + t);
                                });
                            start->store(true);
                        });

    for (int round = 0; round < 100; ++round) {
        int deliveries = 0;
        QThread *deliveredOn = nullptr;
        QVariant value;
        registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), round,
                        [&](const MethodReply &reply) {
                            ++deliveries;
                            deliveredOn = QThread::currentThread();
                            value = reply.value;
                        });
        // The workers are joined before flushing, so both answers have already been given when
        // delivery runs.
        for (auto &w : workers)
            w.join();
        workers.clear();
        // Both answers (if both were posted) are now queued; run them all.
        flushEvents();
        // Only one of the two answers may reach the callback, it must arrive on the app thread,
        // and it may be either one.
        ASSERT_EQ(deliveries, 1) << "round " << round;
        EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
        EXPECT_TRUE(value.toInt() == round * 10 || value.toInt() == round * 10 + 1);
    }
}

TEST(MethodChannel, AwaitedCallGetsTheWorkerReply) {
    MethodChannelRegistry registry;
    std::thread worker;
    registry.setHandler(QStringLiteral("network"), [&](const QString &method, const QVariant &, MethodResult result) {
        worker = std::thread([result, method] {
            result.success(QVariantMap{{QStringLiteral("method"), method}, {QStringLiteral("category"), QStringLiteral("private")}});
            // A second answer, given after success, must not replace the first one.
            result.error(QStringLiteral("LATE"), QStringLiteral("second answer")); // dropped
        });
    });
    MethodChannel channel(QStringLiteral("network"), &registry);
    // await comes from the test support and runs the returned task until it has a reply.
    const MethodReply reply = await(channel.invokeMethod(QStringLiteral("getNetworkCategory")));
    worker.join();
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value.toMap().value(QStringLiteral("category")), QStringLiteral("private"));
    EXPECT_EQ(reply.value.toMap().value(QStringLiteral("method")), QStringLiteral("getNetworkCategory"));
}

// Two kinds of failure answer right away: a channel with no handler gives NotImplemented, and a
// handler that throws gives HANDLER_ERROR, carrying what() when there is one. A throw after an
// answer keeps that answer, and throwing something that is not an exception still gives
// HANDLER_ERROR.
TEST(MethodChannel, UnknownChannelAndThrowingHandlersAnswerAtOnce) {
    MethodChannelRegistry registry;
    registry.setHandler(QStringLiteral("throws"), [](const QString &, const QVariant &, MethodResult) {
        throw std::runtime_error("queue vanished");
    });
    registry.setHandler(QStringLiteral("answers-then-throws"),
                        [](const QString &, const QVariant &, MethodResult result) {
                            result.success(true);
                            throw std::runtime_error("after the answer");
                        });
    registry.setHandler(QStringLiteral("throws-anything"), [](const QString &, const QVariant &, MethodResult) {
        throw 42;
    });

    const MethodReply unknown = await(registry.invokeMethod(QStringLiteral("no-such-channel"), QStringLiteral("x")));
    EXPECT_EQ(unknown.kind, MethodReply::Kind::NotImplemented);

    const MethodReply thrown = await(registry.invokeMethod(QStringLiteral("throws"), QStringLiteral("x")));
    ASSERT_TRUE(thrown.isError());
    EXPECT_EQ(thrown.code, QStringLiteral("HANDLER_ERROR"));
    EXPECT_EQ(thrown.message, QStringLiteral("queue vanished"));

    const MethodReply first = await(registry.invokeMethod(QStringLiteral("answers-then-throws"), QStringLiteral("x")));
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value, QVariant(true));

    const MethodReply odd = await(registry.invokeMethod(QStringLiteral("throws-anything"), QStringLiteral("x")));
    EXPECT_EQ(odd.code, QStringLiteral("HANDLER_ERROR"));
}

// Every caller gets exactly one reply: after a shutdown the handlers' answers are dropped
// and each call still outstanding, and each later one, is told "SHUTDOWN" (a coroutine
// awaiting it would otherwise wait for ever).
TEST(MethodChannel, AfterShutdownEveryCallerIsToldOnceAndAnswersAreDropped) {
    MethodChannelRegistry registry;
    std::vector<MethodResult> held;
    registry.setHandler(QStringLiteral("printing"),
                        [&](const QString &, const QVariant &, MethodResult result) { held.push_back(result); });
    std::vector<MethodReply> replies;
    auto keep = [&](const MethodReply &reply) { replies.push_back(reply); };

    // Answered before shutdown but not yet delivered, and answered after shutdown.
    registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), {}, keep);
    registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), {}, keep);
    // This call is answered before shutdown, but its delivery is still waiting in the event queue;
    // the test expects SHUTDOWN to be delivered in its place.
    std::thread([r = held[0]] { r.success(1); }).join();
    registry.shutdown();
    EXPECT_TRUE(registry.isShutDown());
    // This call is answered after shutdown: the result still counts as answered, but the value is
    // dropped.
    std::thread([r = held[1]] { r.success(2); }).join();
    EXPECT_TRUE(held[1].answered());
    // Nothing is delivered inside shutdown() itself; the replies wait for the event loop.
    EXPECT_TRUE(replies.empty()) << "told from the event loop, not inside shutdown()";
    flushEvents();

    // After shutdown nothing new reaches a handler.
    registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), {}, keep);
    // A call made after shutdown never reaches the handler, so held stays at 2, yet the caller
    // still gets a SHUTDOWN reply.
    EXPECT_EQ(held.size(), 2u);
    flushEvents();
    ASSERT_EQ(replies.size(), 3u);
    for (const MethodReply &reply : replies) {
        EXPECT_TRUE(reply.isError());
        EXPECT_EQ(reply.code, QStringLiteral("SHUTDOWN"));
    }

    // An awaited call ends too.
    const MethodReply awaited = await(registry.invokeMethod(QStringLiteral("printing"), QStringLiteral("print")));
    EXPECT_EQ(awaited.code, QStringLiteral("SHUTDOWN"));
}

// Worker threads keep answering while the registry goes away; nothing reaches a dead
// registry, and each call gets exactly one reply: its answer, or "SHUTDOWN" once the
// registry is gone.
TEST(MethodChannel, RegistryDestroyedWhileWorkersReply) {
    // Twenty rounds of one race: a worker answers all 50 held calls while the registry is
    // destroyed, so each round splits differently between answers and SHUTDOWN replies.
    for (int round = 0; round < 20; ++round) {
        std::vector<MethodResult> held;
        int deliveries = 0;
        int shutDown = 0;
        {
            auto registry = std::make_unique<MethodChannelRegistry>();
            registry->setHandler(QStringLiteral("printing"),
                                 [&](const QString &, const QVariant &, MethodResult result) { held.push_back(result); });
            for (int i = 0; i < 50; ++i)
                registry->invoke(QStringLiteral("printing"), QStringLiteral("print"), i,
                                 [&](const MethodReply &reply) {
                                     ++deliveries;
                                     shutDown += reply.code == QStringLiteral("SHUTDOWN");
                                 });
            std::atomic_bool go{false};
            std::thread worker([&] {
                while (!go.load())
                    std::this_thread::yield();
                for (const auto &r : held)
                    r.success(1);
            });
            go.store(true);
            // On odd rounds, replies that were already posted are delivered before the reset,
            // which changes how many calls are still waiting when the registry goes.
            if (round % 2)
                QCoreApplication::sendPostedEvents();
            registry.reset();
            worker.join();
        }
        // Replies counted before this flush came in while the registry was alive; every reply that
        // arrives afterwards must be SHUTDOWN, and the total must still be exactly 50.
        const int beforeFlush = deliveries;
        flushEvents();
        EXPECT_EQ(deliveries, 50);
        EXPECT_EQ(deliveries - beforeFlush, shutDown) << "only \"SHUTDOWN\" comes after the registry is gone";
    }
}

} // namespace
