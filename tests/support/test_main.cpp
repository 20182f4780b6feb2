// Shared main of the C++ tests: an offscreen QGuiApplication on the main thread, the file
// log off (lines still reach stderr and LogCapture), and, for tests built with
// VELLOWAY_TEST_NETNS, a re-execution inside the test network namespace.
#include "platform/log.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool listingOnly(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            return true;
    return false;
}

[[maybe_unused]] void enterNetworkNamespace(int argc, char **argv) {
    if (std::getenv("VELLOWAY_IN_NETNS") || listingOnly(argc, argv))
        return;
    setenv("VELLOWAY_IN_NETNS", "1", 1);
    std::vector<char *> args;
    std::string ip = "ip", netns = "netns", exec = "exec", name = VELLOWAY_TEST_NETNS_NAME;
    args.push_back(ip.data());
    args.push_back(netns.data());
    args.push_back(exec.data());
    args.push_back(name.data());
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("ip", args.data());
    perror("ip netns exec");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
#ifdef VELLOWAY_TEST_NETNS
    enterNetworkNamespace(argc, argv);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
