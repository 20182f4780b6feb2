// The USB bridge library against a fake usbmuxd on a Unix socket and a fake iproxy.
#include "tetherlink.h"

#include "fake_usbmuxd.h"
#include "support/test_support.h"
#include "support/wait_until.h"
#include "usb_test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace usbtest;
using testing_support::waitUntil;

namespace {

// Passes size while the vector holds size + 1 bytes of '#'; the result ends at the first NUL the
// library writes.
std::string lastErrorText(int size = 512) {
    std::vector<char> buffer(size_t(size) + 1, '#');
    usbmux_last_error_message(buffer.data(), size);
    return std::string(buffer.data());
}

// Each test gets its own temporary folder for the fake daemon's socket.
class UsbmuxdTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder() const { return dir.path().toStdString(); }
};

const std::string kUdidA = "00008101000a1b2c3d4e5f60718293a4b5c6d7e8"; // 40 characters
const std::string kUdidB = "00008030-001A2B3C4D5E6F70";

} // namespace

// The fake reports the devices in this order, and the library must keep it.
TEST_F(UsbmuxdTest, ListsEveryDeviceInDaemonOrderWithItsRecord) {
    FakeUsbmuxd mux(folder(), {{7, 0x12a8, kUdidA, "USB", "", true}, {9, 0x12ab, kUdidB, "Network", "", true}});
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux.address());

    UsbMuxDevice *list = nullptr;
    int count = -1;
    ASSERT_EQ(usbmux_list_devices(&list, &count), 0);
    ASSERT_EQ(count, 2);
    ASSERT_NE(list, nullptr);

    // The bindings read raw bytes at fixed offsets; check the records the same way.
    const auto *bytes = reinterpret_cast<const unsigned char *>(list);
    // Reads 4 bytes at an offset with memcpy, which avoids an unaligned access, in host byte
    // order.
    auto u32 = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, bytes + offset, 4);
        return value;
    };
    EXPECT_EQ(u32(0), 7u);
    EXPECT_EQ(u32(4), 0x12a8u);
    EXPECT_EQ(u32(8), 1u); // USB
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes + 12)), kUdidA);
    // Byte 40 of the udid field is its terminator: a 40-character udid fills the field just up to
    // it.
    EXPECT_EQ(bytes[12 + 40], 0);
    // The second record starts 56 bytes in, the record size the bindings assume.
    EXPECT_EQ(u32(56 + 0), 9u);
    EXPECT_EQ(u32(56 + 4), 0x12abu);
    EXPECT_EQ(u32(56 + 8), 2u); // network
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes + 56 + 12)), kUdidB);
    // After the 25-character udid, every byte up to and including byte 40 of the field must be
    // zero, with no leftover bytes.
    for (size_t i = kUdidB.size(); i <= 40; ++i)
        EXPECT_EQ(bytes[56 + 12 + i], 0) << "byte " << i << " of the udid field";
    usbmux_free_device_list(list);
}

TEST_F(UsbmuxdTest, CutsAnOverlongDeviceIdTo40Characters) {
    const std::string longId = kUdidA + "XYZ"; // usbmuxd ids can be longer than the field
    FakeUsbmuxd mux(folder(), {{3, 0x12a8, longId, "USB", "", true}});
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux.address());

    UsbMuxDevice *list = nullptr;
    int count = 0;
    ASSERT_EQ(usbmux_list_devices(&list, &count), 0);
    ASSERT_EQ(count, 1);
    // The 43 characters are cut to the first 40, which are kUdidA itself, with the terminator in
    // byte 40.
    EXPECT_EQ(std::string(list[0].udid), kUdidA);
    EXPECT_EQ(list[0].udid[40], '\0');
    usbmux_free_device_list(list);
}

TEST_F(UsbmuxdTest, NoDeviceGivesNullListAndZeroCount) {
    FakeUsbmuxd mux(folder(), {});
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux.address());

    // A non-null sentinel and a count of 42 show that success writes both outputs, the list as
    // null.
    auto *sentinel = reinterpret_cast<UsbMuxDevice *>(0x1);
    UsbMuxDevice *list = sentinel;
    int count = 42;
    ASSERT_EQ(usbmux_list_devices(&list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    // The library asked the daemon for the list exactly once.
    EXPECT_EQ(mux.listRequests(), 1);
    usbmux_free_device_list(list); // null: nothing happens
}

TEST_F(UsbmuxdTest, AbsentDaemonGivesNegativeResultAndReadableError) {
    // A socket file nobody listens on any more, as a crashed usbmuxd leaves behind.
    const std::string stale = folder() + "/stale-socket";
    {
        // Bound and closed without listen, the socket leaves its file behind, and a connect to
        // that file is refused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    struct Case {
        std::string address;
        std::optional<int> error; // nullopt: whatever the daemon's client library left
        const char *text;
    } cases[] = {
        {"UNIX:" + folder() + "/no-such-socket", ENOENT, "No such file or directory"},
        {"UNIX:" + stale, ECONNREFUSED, "Connection refused"},
        {"127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort()), std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EnvGuard address("USBMUXD_SOCKET_ADDRESS", c.address);
        auto *sentinel = reinterpret_cast<UsbMuxDevice *>(0x1);
        UsbMuxDevice *list = sentinel;
        int count = 42;
        // On failure both outputs stay as they were, so the sentinel and 42 are checked after the
        // call.
        EXPECT_LT(usbmux_list_devices(&list, &count), 0);
        EXPECT_EQ(list, sentinel);
        EXPECT_EQ(count, 42);
        if (c.error) {
            EXPECT_EQ(usbmux_last_error_code(), *c.error);
            EXPECT_EQ(lastErrorText(), c.text);
        } else {
            EXPECT_NE(usbmux_last_error_code(), 0);
            EXPECT_FALSE(lastErrorText().empty());
        }
    }
}

// Bad arguments give -1 and never write the name buffer or the list pointer. The list cases leave
// the error slot alone, while the name and stop cases set EINVAL or EBADF.
TEST(TetherlinkArguments, RefusesBadArgumentsWithoutTouchingAnything) {
    char buffer[8] = "keep";
    UsbMuxDevice *list = nullptr;
    int count = 0;

    struct Case {
        const char *name;
        std::function<int()> call;
        int result;
        std::optional<int> error; // nullopt: the last error stays as it was
    } cases[] = {
        {"list without out", [&] { return usbmux_list_devices(nullptr, &count); }, -1, std::nullopt},
        {"list without count", [&] { return usbmux_list_devices(&list, nullptr); }, -1, std::nullopt},
        {"name without buffer", [&] { return usbmux_get_device_name("x", nullptr, 8); }, -1, EINVAL},
        {"name with size 0", [&] { return usbmux_get_device_name("x", buffer, 0); }, -1, EINVAL},
        {"name with negative size", [&] { return usbmux_get_device_name(nullptr, buffer, -5); }, -1, EINVAL},
        {"stop of null", [&] { return usbmux_iproxy_stop(nullptr); }, -1, EBADF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A known value beforehand shows whether a case writes the slot or leaves it.
        EXPECT_EQ(usbmux_iproxy_stop(nullptr), -1);
        ASSERT_EQ(usbmux_last_error_code(), EBADF);
        EXPECT_EQ(c.call(), c.result);
        // EBADF also stands for untouched, since the stop of null set it just before the call.
        EXPECT_EQ(usbmux_last_error_code(), c.error.value_or(EBADF));
        EXPECT_STREQ(buffer, "keep");
    }
    // Neither list case wrote through its out pointer.
    EXPECT_EQ(list, nullptr);

    // The message function ignores a missing or empty buffer.
    usbmux_last_error_message(nullptr, 16);
    // A zero or negative size writes nothing, not even a terminator.
    usbmux_last_error_message(buffer, 0);
    usbmux_last_error_message(buffer, -1);
    EXPECT_STREQ(buffer, "keep");
}

// Each name read goes through a Connect, then a lockdown GetValue of DeviceName on the fake.
TEST_F(UsbmuxdTest, ReadsDeviceNamesOverLockdown) {
    FakeUsbmuxd mux(folder(), {{1, 0x12a8, kUdidA, "USB", "Jane's iPhone", true},
                               {2, 0x12a8, kUdidB, "USB", "ABCDEFGH", true}});
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux.address());

    struct Case {
        const char *udid;
        int size;
        const char *name;
    } cases[] = {
        {nullptr, 64, "Jane's iPhone"}, // first device
        {"", 64, "Jane's iPhone"},      // empty is the same as none
        {kUdidB.c_str(), 64, "ABCDEFGH"},
        {kUdidB.c_str(), 5, "ABCD"},    // cut to size - 1
        {kUdidB.c_str(), 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.udid ? c.udid : "(null)") + " size " + std::to_string(c.size));
        // Four '#' bytes past size catch any write beyond the size given.
        std::vector<char> buffer(size_t(c.size) + 4, '#');
        // On failure the library's last error text is printed with the assertion.
        ASSERT_EQ(usbmux_get_device_name(c.udid, buffer.data(), c.size), 0) << lastErrorText();
        EXPECT_STREQ(buffer.data(), c.name);
        EXPECT_EQ(buffer[size_t(c.size)], '#') << "wrote past the buffer";
    }
}

// Device 1 has its lockdown flag off, so the fake refuses its Connect; device 2 has an empty name,
// so its GetValue returns MissingValue.
TEST_F(UsbmuxdTest, NameFailuresTellWhichStepFailed) {
    FakeUsbmuxd mux(folder(), {{1, 0x12a8, kUdidA, "USB", "Locked", false},
                               {2, 0x12a8, kUdidB, "USB", "", true}});
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux.address());

    struct Case {
        const char *udid;
        int result;
    } cases[] = {
        {"not-attached", -2}, // no such device
        {kUdidA.c_str(), -3}, // lockdown refused
        {kUdidB.c_str(), -4}, // the device has no name to give
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.udid);
        char buffer[32] = "stale";
        EXPECT_EQ(usbmux_get_device_name(c.udid, buffer, sizeof buffer), c.result);
        // A failure still clears the buffer to an empty string, overwriting "stale".
        EXPECT_STREQ(buffer, "");
        // libimobiledevice's codes are negative and have no system text.
        EXPECT_LT(usbmux_last_error_code(), 0);
        EXPECT_EQ(lastErrorText(), "Unknown error");
    }
    // The same text cut: size 6 keeps 5 characters and the terminator, size 1 keeps only the
    // terminator.
    EXPECT_EQ(lastErrorText(6), "Unkno");
    EXPECT_EQ(lastErrorText(1), "");
}

// --- forwards --------------------------------------------------------------------------

namespace {

// Every forward test points the library at the fake iproxy, with a record file in its own folder
// and FAKE_IPROXY_EXIT given no value, so the fake keeps running unless a test sets it.
class ForwardTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised after dir, because members are built in declaration order, so the path names the
    // new folder.
    std::string recordPath = dir.path().toStdString() + "/iproxy-record";
    EnvGuard program{"USBMUX_IPROXY_PATH", std::string(FAKE_IPROXY_PATH)};
    EnvGuard record{"FAKE_IPROXY_RECORD", recordPath};
    EnvGuard exitAtOnce{"FAKE_IPROXY_EXIT", std::nullopt};

    // The result of the wait is ignored; an empty map means the record never came, and callers
    // assert on that.
    std::map<std::string, std::string> awaitRecord() {
        waitUntil([&] { return !readRecord(recordPath).empty(); });
        return readRecord(recordPath);
    }
};

} // namespace

TEST_F(ForwardTest, ForwardsToTheFakeAndStopEndsTheChild) {
    // A listening socket without close-on-exec, as the web server's could be: the child
    // must not keep it.
    const int serverSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Any new descriptor is at least 3, since 0, 1 and 2 are open; it must not show up in the
    // child's fds list.
    ASSERT_GE(serverSocket, 3);
    const uint16_t port = testing_support::freeLoopbackPort();

    // Set right before the call, since anything earlier could change errno.
    errno = EAGAIN;
    void *handle = usbmux_iproxy_start("udid-1", port, 6000);
    ASSERT_NE(handle, nullptr) << lastErrorText();
    // A good start leaves the slot at the errno the caller had on entry.
    EXPECT_EQ(usbmux_last_error_code(), EAGAIN);

    const auto values = awaitRecord();
    ASSERT_FALSE(values.empty());
    const pid_t child = std::stoi(values.at("pid"));
    EXPECT_EQ(values.at("args"), std::to_string(port) + " 6000 -u udid-1");
    EXPECT_EQ(values.at("pgid"), values.at("pid")) << "the child leads its own process group";
    // Only the standard descriptors reach the child; serverSocket, open without close-on-exec,
    // must not be in the list.
    EXPECT_EQ(values.at("fds"), "0,1,2") << "the child kept inherited descriptors";

    const auto greeting = readFromLoopback(port);
    ASSERT_TRUE(greeting.has_value());
    // The greeting repeats the arguments, so it shows this connection reached the fake started for
    // this forward.
    EXPECT_EQ(*greeting, "fake-iproxy " + std::to_string(port) + " 6000 -u udid-1\n");

    EXPECT_EQ(usbmux_iproxy_stop(handle), 0);
    // Stop waits for the end and reaps: the pid is gone the moment it returns.
    EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH);
    // Once the child is gone, nothing listens on the port.
    EXPECT_FALSE(readFromLoopback(port).has_value());
    ::close(serverSocket);
}

TEST_F(ForwardTest, WithoutDeviceIdTheCommandHasNoUdidOption) {
    // A null udid and an empty one both leave out -u and any udid.
    for (const char *udid : {static_cast<const char *>(nullptr), ""}) {
        SCOPED_TRACE(udid ? "empty" : "null");
        // Removed so awaitRecord waits for this round's record, not the previous one.
        std::remove(recordPath.c_str());
        const uint16_t port = testing_support::freeLoopbackPort();
        void *handle = usbmux_iproxy_start(udid, port, 6000);
        ASSERT_NE(handle, nullptr) << lastErrorText();
        EXPECT_EQ(awaitRecord()["args"], std::to_string(port) + " 6000");
        EXPECT_EQ(usbmux_iproxy_stop(handle), 0);
    }
}

// An empty program variable counts as unset, so iproxy is looked up on PATH, which here holds only
// a folder with a link to the fake.
TEST_F(ForwardTest, EmptyProgramVariableFallsBackToIproxyOnThePath) {
    QTemporaryDir binDir;
    const std::string link = binDir.path().toStdString() + "/iproxy";
    ASSERT_EQ(::symlink(FAKE_IPROXY_PATH, link.c_str()), 0);
    EnvGuard emptyProgram("USBMUX_IPROXY_PATH", std::string());
    EnvGuard path("PATH", binDir.path().toStdString());

    const uint16_t port = testing_support::freeLoopbackPort();
    // Any device port is passed through as given, here 62078.
    void *handle = usbmux_iproxy_start("abc", port, 62078);
    ASSERT_NE(handle, nullptr) << lastErrorText();
    EXPECT_EQ(awaitRecord()["args"], std::to_string(port) + " 62078 -u abc");
    EXPECT_EQ(usbmux_iproxy_stop(handle), 0);
}

// Each case gives a null handle and leaves the start error's code and system text in the error
// slot.
TEST_F(ForwardTest, ProgramThatCannotStartGivesNullAndTheReason) {
    struct Case {
        std::string program;
        int error;
        const char *text;
    } cases[] = {
        {dir.path().toStdString() + "/no-iproxy-here", ENOENT, "No such file or directory"},
        {dir.path().toStdString(), EACCES, "Permission denied"}, // a folder
        // Refused, never cut: a cut path would name another program.
        {"/" + std::string(5000, 'x'), ENAMETOOLONG, "File name too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EnvGuard program("USBMUX_IPROXY_PATH", c.program);
        EXPECT_EQ(usbmux_iproxy_start("abc", testing_support::freeLoopbackPort(), 6000), nullptr);
        EXPECT_EQ(usbmux_last_error_code(), c.error);
        EXPECT_EQ(lastErrorText(), c.text);
    }
}

TEST_F(ForwardTest, StopOfAChildThatAlreadyEndedStillSucceeds) {
    // The fake writes its record and exits at once, so the child has ended before stop is called.
    EnvGuard exitNow("FAKE_IPROXY_EXIT", std::string("1"));
    void *handle = usbmux_iproxy_start(nullptr, testing_support::freeLoopbackPort(), 6000);
    ASSERT_NE(handle, nullptr) << lastErrorText();
    const pid_t child = std::stoi(awaitRecord().at("pid"));
    // The test waits until the child has ended, so stop meets a child that is already over.
    ASSERT_TRUE(waitUntil([&] { return processGone(child); }));
    EXPECT_EQ(usbmux_iproxy_stop(handle), 0);
    EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH) << "the ended child was not reaped";
}

TEST_F(ForwardTest, AForwardOutlivesTheThreadThatStartedIt) {
    // A worker thread starts the forward and ends: the forward must go on running.
    const uint16_t port = testing_support::freeLoopbackPort();
    void *handle = nullptr;
    pid_t starterTid = 0;
    std::thread starter([&] {
        // The thread id is kept so /proc/self/task can show when the thread has left.
        starterTid = ::gettid();
        handle = usbmux_iproxy_start("udid-worker", port, 6000);
    });
    starter.join();
    ASSERT_NE(handle, nullptr) << lastErrorText();
    const auto values = awaitRecord();
    ASSERT_FALSE(values.empty());
    const pid_t child = std::stoi(values.at("pid"));

    // Once the thread has left the process, whatever its end sets off has been sent.
    const std::string task = "/proc/self/task/" + std::to_string(starterTid);
    ASSERT_TRUE(waitUntil([&] { return ::access(task.c_str(), F_OK) != 0; }));
    // Extra time for anything the thread's end set off to reach the child.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(processGone(child)) << "the forward died with the thread that started it";
    const auto greeting = readFromLoopback(port);
    ASSERT_TRUE(greeting.has_value());
    EXPECT_EQ(*greeting, "fake-iproxy " + std::to_string(port) + " 6000 -u udid-worker\n");

    EXPECT_EQ(usbmux_iproxy_stop(handle), 0);
    EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH);
}

TEST_F(ForwardTest, AStopThatTimesOutStillReapsTheChild) {
    // No wait at all: the stop gives up before the killed child has ended, every time
    // but by a rare chance, so the library must reap it later.
    EnvGuard noWait("TETHERLINK_STOP_WAIT_MS", std::string("0"));
    // Three rounds repeat the race between the kill and the stop.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::remove(recordPath.c_str());
        void *handle = usbmux_iproxy_start(nullptr, testing_support::freeLoopbackPort(), 6000);
        ASSERT_NE(handle, nullptr) << lastErrorText();
        const auto values = awaitRecord();
        ASSERT_FALSE(values.empty());
        const pid_t child = std::stoi(values.at("pid"));
        EXPECT_EQ(usbmux_iproxy_stop(handle), 0);
        // A zombie still answers kill(pid, 0); only a reaped pid is gone.
        EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0 && errno == ESRCH; }))
            << "the killed child was left a zombie";
    }
}

// tetherlink-cli runs the forward in its own process. SIGKILL gives it no chance to stop the
// child, so the child must end by itself.
TEST_F(ForwardTest, ChildEndsWhenItsParentIsKilled) {
    const uint16_t port = testing_support::freeLoopbackPort();
    QProcess cli;
    cli.setProgram(testing_support::binPath(QStringLiteral("tetherlink-cli")));
    cli.setArguments({QStringLiteral("forward"), QString::number(port), QStringLiteral("6000")});
    cli.start();
    ASSERT_TRUE(cli.waitForStarted());

    const auto values = awaitRecord();
    // The CLI's error output is shown when no record appears.
    ASSERT_FALSE(values.empty()) << cli.readAllStandardError().toStdString();
    const pid_t child = std::stoi(values.at("pid"));
    // A greeting shows the forward is up before its parent is killed.
    ASSERT_TRUE(readFromLoopback(port).has_value());

    const pid_t cliPid = pid_t(cli.processId());
    ASSERT_GT(cliPid, 0);
    ::kill(cliPid, SIGKILL);
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_TRUE(waitUntil([&] { return processGone(child); })) << "iproxy outlived the program";
}

// terminate sends SIGTERM, and the CLI must stop its forward, print "Stopped." and exit with 0.
TEST_F(ForwardTest, CliStopsItsForwardOnTerm) {
    const uint16_t port = testing_support::freeLoopbackPort();
    QProcess cli;
    // The fourth argument is the udid, passed on as -u dev-9.
    cli.start(testing_support::binPath(QStringLiteral("tetherlink-cli")),
              {QStringLiteral("forward"), QString::number(port), QStringLiteral("6000"), QStringLiteral("dev-9")});
    ASSERT_TRUE(cli.waitForStarted());
    const auto values = awaitRecord();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.at("args"), std::to_string(port) + " 6000 -u dev-9");
    const pid_t child = std::stoi(values.at("pid"));

    cli.terminate();
    ASSERT_TRUE(cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_TRUE(cli.readAllStandardOutput().contains("Stopped."));
    // Checked at once, without waiting: the forward must already be stopped when the CLI has
    // exited.
    EXPECT_TRUE(processGone(child));
}
