// Shared main of the C++ tests: an offscreen QGuiApplication on the main thread, the file
// log off (lines still reach stderr and LogCapture), libcups pointed at the private cupsd
// of the cups fixture, and, for tests built with VELLOWAY_TEST_NETNS, a re-execution
// inside the test network namespace with the namespace's own system bus.
#include "platform/leftover_work.h"
#include "platform/log.h"
#include "support/test_support.h"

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

// The value a fixture wrote, or where the fixture would put it: a client then fails
// to connect rather than reach the machine's own daemon.
QByteArray serviceValue(const char *service, const char *key, const char *fallback) {
    const QString value = testing_support::serviceEnv(QString::fromLatin1(service)).value(QString::fromLatin1(key));
    return value.isEmpty() ? QByteArray(fallback) : value.toLocal8Bit();
}

void useTestCups() {
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        qputenv("CUPS_SERVER", serviceValue("cups", "CUPS_SERVER", VELLOWAY_TEST_SERVICES_DIR "/cups/cups.sock"));
}

void enterNetworkNamespace(int argc, char **argv) {
    if (std::getenv("VELLOWAY_IN_NETNS") || listingOnly(argc, argv))
        return;
    setenv("VELLOWAY_IN_NETNS", "1", 1);
    // avahi clients talk to the daemon in the namespace over its private bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            serviceValue("avahi", "DBUS_SYSTEM_BUS_ADDRESS",
                         "unix:path=" VELLOWAY_TEST_SERVICES_DIR "/avahi/system_bus_socket"));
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
    testing_support::detail::requestNetworkNamespace();
#endif
    if (testing_support::detail::networkNamespaceRequested())
        enterNetworkNamespace(argc, argv);
    // Outside a test namespace the capture-device subnet scan never runs: it would probe
    // every host of the machine's real networks.
    if (!std::getenv("VELLOWAY_IN_NETNS"))
        setenv("VELLOWAY_SUBNET_SCAN", "0", 1);
    useTestCups();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    finishLeftoverWork();
    return status;
}
