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

void flushEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

TEST(MethodChannel, RepliesRacingFromTwoWorkerThreadsArriveOnceOnTheAppThread) {
    MethodChannelRegistry registry;
    std::vector<std::thread> workers;
    registry.setHandler(QStringLiteral("printing"),
                        [&](const QString &, const QVariant &args, MethodResult result) {
                            // Two copies of the result answer at the same moment from two threads.
                            auto start = std::make_shared<std::atomic_bool>(false);
                            for (int t = 0; t < 2; ++t)
                                workers.emplace_back([result, start, t, args] {
                                    while (!start->load())
                                        std::this_thread::yield();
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
        for (auto &w : workers)
            w.join();
        workers.clear();
        // Both answers (if both were posted) are now queued; run them all.
        flushEvents();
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
            result.error(QStringLiteral("LATE"), QStringLiteral("second answer")); // dropped
        });
    });
    MethodChannel channel(QStringLiteral("network"), &registry);
    const MethodReply reply = await(channel.invokeMethod(QStringLiteral("getNetworkCategory")));
    worker.join();
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value.toMap().value(QStringLiteral("category")), QStringLiteral("private"));
    EXPECT_EQ(reply.value.toMap().value(QStringLiteral("method")), QStringLiteral("getNetworkCategory"));
}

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

TEST(MethodChannel, RepliesAfterShutdownAreDropped) {
    MethodChannelRegistry registry;
    std::vector<MethodResult> held;
    registry.setHandler(QStringLiteral("printing"),
                        [&](const QString &, const QVariant &, MethodResult result) { held.push_back(result); });
    int deliveries = 0;
    auto count = [&](const MethodReply &) { ++deliveries; };

    // Answered before shutdown but not yet delivered, and answered after shutdown.
    registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), {}, count);
    registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), {}, count);
    std::thread([r = held[0]] { r.success(1); }).join();
    registry.shutdown();
    EXPECT_TRUE(registry.isShutDown());
    std::thread([r = held[1]] { r.success(2); }).join();
    EXPECT_TRUE(held[1].answered());
    flushEvents();
    EXPECT_EQ(deliveries, 0);

    // After shutdown nothing new goes out.
    registry.invoke(QStringLiteral("printing"), QStringLiteral("print"), {}, count);
    EXPECT_EQ(held.size(), 2u);
    flushEvents();
    EXPECT_EQ(deliveries, 0);
}

// Worker threads keep answering while the registry goes away; nothing reaches a dead
// registry and nothing is delivered after it is gone.
TEST(MethodChannel, RegistryDestroyedWhileWorkersReply) {
    for (int round = 0; round < 20; ++round) {
        std::vector<MethodResult> held;
        int deliveries = 0;
        {
            auto registry = std::make_unique<MethodChannelRegistry>();
            registry->setHandler(QStringLiteral("printing"),
                                 [&](const QString &, const QVariant &, MethodResult result) { held.push_back(result); });
            for (int i = 0; i < 50; ++i)
                registry->invoke(QStringLiteral("printing"), QStringLiteral("print"), i,
                                 [&](const MethodReply &) { ++deliveries; });
            std::atomic_bool go{false};
            std::thread worker([&] {
                while (!go.load())
                    std::this_thread::yield();
                for (const auto &r : held)
                    r.success(1);
            });
            go.store(true);
            if (round % 2)
                QCoreApplication::sendPostedEvents();
            registry.reset();
            worker.join();
        }
        const int beforeFlush = deliveries;
        flushEvents();
        EXPECT_EQ(deliveries, beforeFlush) << "delivered after the registry was destroyed";
    }
}

} // namespace
