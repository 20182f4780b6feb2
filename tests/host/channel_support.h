/*
 * Wires a printing channel into its own method-channel registry and turns the registry's
 * asynchronous reply into a blocking call, so a test can issue one method and check its answer.
 */
#pragma once

#include "platform/method_channel.h"
#include "printing_channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace host_testing {

// A printing channel bound to a registry of its own, called the way the app calls it.
struct ChannelUnderTest {
    MethodChannelRegistry registry;
    host::PrintingChannel channel;

    ChannelUnderTest() {
        channel.setOptionsPresenter({});
        host::registerHostChannels(registry, channel);
    }
    // Waits for outstanding channel work before the channel and registry members are destroyed.
    ~ChannelUnderTest() { channel.waitForIdle(); }

    MethodReply call(const QString &method, const QVariant &arguments = {}, int timeoutMs = 60000) {
        MethodReply reply;
        bool answered = false;
        QEventLoop loop;
        registry.invoke(host::kPrintingChannel, method, arguments, [&](const MethodReply &r) {
            reply = r;
            answered = true;
            loop.quit();
        });
        // The reply can arrive inside invoke itself. The loop runs only when it has not, and
        // timeoutMs bounds it so a lost reply fails the expectation instead of hanging the test.
        if (!answered) {
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(answered) << "no answer to " << method.toStdString();
        return reply;
    }
};

} // namespace host_testing
