// The app's USB bindings: against the real libtetherlink.so (loaded by its bare name) with
// a fake usbmuxd and a fake iproxy, against a missing library, and against a stub library
// for what the real one never does (records without NUL, a missing export, a failing stop).
#include "tetherkit/tether_link.h"

#include "fake_usbmuxd.h"
#include "support/test_support.h"
#include "support/wait_until.h"
#include "usb_test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

using namespace usbtest;
using testing_support::LogCapture;
using testing_support::waitUntil;

namespace {

// 40 characters, which fill the record's udid field up to its terminating byte.
const std::string kUdidA = "00008101000a1b2c3d4e5f60718293a4b5c6d7e8";
const std::string kUdidB = "00008030-001A2B3C4D5E6F70";

// Each test gets its own temporary folder for the fake daemon's socket and the iproxy record.
class RealLibraryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder() const { return dir.path().toStdString(); }
};

} // namespace

TEST_F(RealLibraryTest, ListsAndNamesDevicesThroughTheLibrary) {
    // Device 9 is a Network device, so listDevices should report connection type 2 for it and 1
    // for the USB one.
    FakeUsbmuxd mux(folder(), {{7, 0x12a8, kUdidA, "USB", "Jane's iPhone", true},
                               {9, 0x12ab, kUdidB, "Network", "", true}});
    // Points the library's daemon client at the fake socket.
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux.address());

    UsbMux usb; // by the bare name, found on the test's run path
    ASSERT_TRUE(usb.isAvailable());

    const auto devices = usb.listDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0], (UsbMuxDeviceInfo{7, 0x12a8, 1, QString::fromStdString(kUdidA)}));
    EXPECT_EQ(devices[1], (UsbMuxDeviceInfo{9, 0x12ab, 2, QString::fromStdString(kUdidB)}));
    // The pid is printed in decimal: product id 0x12ab is 4779.
    EXPECT_EQ(devices[1].toString(),
              QStringLiteral("UsbMuxDeviceInfo(handle=9, pid=4779, udid=%1, connType=2)").arg(kUdidB.c_str()));

    // Goes through a Connect on the lockdown port and a GetValue of DeviceName on the fake.
    EXPECT_EQ(usb.getDeviceName(QString::fromStdString(kUdidA)), QStringLiteral("Jane's iPhone"));

    try {
        // An unknown udid makes the library return -2, which the bindings raise with that code;
        // the code has no system text, hence "Unknown error".
        usb.getDeviceName(QStringLiteral("not-attached"));
        FAIL() << "expected UsbMuxError";
    } catch (const UsbMuxError &error) {
        EXPECT_EQ(error.code(), -2);
        EXPECT_EQ(error.message(), QStringLiteral("usbmux_get_device_name failed (rc=-2): Unknown error"));
        EXPECT_STREQ(error.what(), "UsbMuxError(-2): usbmux_get_device_name failed (rc=-2): Unknown error");
    }
    try {
        // An empty udid is refused as an argument error, naming the parameter.
        usb.getDeviceName(QString());
        FAIL() << "expected an argument error";
    } catch (const UsbMuxArgumentError &error) {
        EXPECT_EQ(error.name(), QStringLiteral("udid"));
        EXPECT_EQ(error.message(), QStringLiteral("Must be non-empty"));
    }
}

TEST_F(RealLibraryTest, ListFailureCarriesTheLibrarysMessageAndCode) {
    // No socket file exists at that path, so the connect fails with ENOENT and the bindings pass
    // on the library's text.
    EnvGuard address("USBMUXD_SOCKET_ADDRESS", "UNIX:" + folder() + "/no-usbmuxd");
    UsbMux usb;
    ASSERT_TRUE(usb.isAvailable());
    try {
        usb.listDevices();
        FAIL() << "expected UsbMuxError";
    } catch (const UsbMuxError &error) {
        ASSERT_TRUE(error.code().has_value());
        EXPECT_LT(*error.code(), 0);
        EXPECT_EQ(error.message(), QStringLiteral("usbmux_list_devices failed: No such file or directory"));
    }
}

TEST_F(RealLibraryTest, ForwardReachesTheDevicesOwnUdidAndStopsOnce) {
    const std::string recordPath = folder() + "/record";
    // The library launches the program named here in place of iproxy; the fake writes its record
    // to FAKE_IPROXY_RECORD.
    EnvGuard program("USBMUX_IPROXY_PATH", std::string(FAKE_IPROXY_PATH));
    EnvGuard record("FAKE_IPROXY_RECORD", recordPath);
    UsbMux usb;
    ASSERT_TRUE(usb.isAvailable());

    const uint16_t port = testing_support::freeLoopbackPort();
    // No device port is given; the record shows 6000 was passed, followed by -u and the udid.
    auto proxy = usb.startProxy(port, QStringLiteral("udid-7"));
    // The fake writes its record only once it is listening, so waiting for the record also waits
    // for the port.
    ASSERT_TRUE(waitUntil([&] { return !readRecord(recordPath).empty(); }));
    const auto values = readRecord(recordPath);
    EXPECT_EQ(values.at("args"), std::to_string(port) + " 6000 -u udid-7");
    EXPECT_TRUE(readFromLoopback(port).has_value());

    const pid_t child = std::stoi(values.at("pid"));
    // close stops the forward and clears the handle; the child must be gone when it returns.
    proxy->close();
    EXPECT_TRUE(proxy->closed());
    EXPECT_EQ(proxy->handle(), nullptr);
    EXPECT_TRUE(processGone(child));
    proxy->close(); // nothing more to do
}

TEST_F(RealLibraryTest, DroppedProxyStopsItsForward) {
    const std::string recordPath = folder() + "/record";
    EnvGuard program("USBMUX_IPROXY_PATH", std::string(FAKE_IPROXY_PATH));
    EnvGuard record("FAKE_IPROXY_RECORD", recordPath);
    UsbMux usb;
    auto proxy = usb.startProxy(testing_support::freeLoopbackPort(), QStringLiteral("udid-8"));
    ASSERT_TRUE(waitUntil([&] { return !readRecord(recordPath).empty(); }));
    const pid_t child = std::stoi(readRecord(recordPath).at("pid"));
    // Dropping the last owner without close must stop the child too.
    proxy.reset();
    EXPECT_TRUE(processGone(child));
}

TEST_F(RealLibraryTest, StartFailuresAndPortRange) {
    // A path with no program behind it makes the start return null.
    EnvGuard program("USBMUX_IPROXY_PATH", folder() + "/no-iproxy");
    UsbMux usb;
    try {
        usb.startProxy(testing_support::freeLoopbackPort());
        FAIL() << "expected UsbMuxError";
    } catch (const UsbMuxError &error) {
        // A null handle carries no library code, so the brackets in the text are empty.
        EXPECT_FALSE(error.code().has_value());
        EXPECT_EQ(error.toString(), QStringLiteral("UsbMuxError(): Failed to start iproxy (null handle)"));
    }
    // Ports outside 0..65535 are refused as argument errors, each with the same name and message.
    for (int port : {-1, 65536, 100000}) {
        SCOPED_TRACE(port);
        try {
            usb.startProxy(port);
            FAIL() << "expected an argument error";
        } catch (const UsbMuxArgumentError &error) {
            EXPECT_EQ(error.name(), QStringLiteral("localPort"));
            EXPECT_EQ(error.message(), QStringLiteral("Must be 0..65535"));
        }
    }
}

// A library that cannot be loaded is logged, and the object is left unavailable instead of the
// constructor throwing.
TEST(MissingLibrary, TurnsUsbOffWithoutThrowing) {
    LogCapture log;
    UsbMux usb(QStringLiteral("libtetherlink-not-installed.so"));
    EXPECT_FALSE(usb.isAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("[USB] Could not load libtetherlink-not-installed.so")));
    // Callers check isAvailable first; a call anyway fails cleanly.
    EXPECT_THROW(usb.listDevices(), TetherLinkError);
    EXPECT_THROW(usb.startProxy(1234), TetherLinkError);
}

// --- stub library ----------------------------------------------------------------------

namespace {

// Opens the stub directly to drive its stub_ setters and read its counters. UsbMux opens the same
// file, and a second dlopen of one library shares its globals, so the counters read here are the
// ones the bindings drive.
class StubLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = ::dlopen(STUB_TETHERLINK_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        // Resets the stub's counters so one test's calls do not show in the next.
        call<void()>("stub_reset")();
    }
    void TearDown() override {
        if (library)
            ::dlclose(library);
    }
    // Looks up a symbol by name and casts it to the given function type; a missing symbol records
    // a test failure and gives null.
    template <typename Fn>
    Fn *call(const char *name) {
        auto *function = reinterpret_cast<Fn *>(::dlsym(library, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }
    void setRecords(const std::vector<std::array<unsigned char, 56>> &records) {
        call<void(const void *, int)>("stub_set_records")(records.data(), int(records.size()));
    }
    // Lays out one 56-byte record in host byte order: handle at 0, pid at 4, connection type at 8,
    // and the udid in the 41 bytes from 12. The udid field is zeroed first, so a 41-character udid
    // leaves no NUL inside it, and bytes 53 to 55 stay 0xEE.
    static std::array<unsigned char, 56> record(uint32_t handle, int32_t pid, int32_t conn, const std::string &udid) {
        std::array<unsigned char, 56> bytes{};
        bytes.fill(0xEE); // padding and unused bytes are not the bindings' business
        std::memcpy(bytes.data(), &handle, 4);
        std::memcpy(bytes.data() + 4, &pid, 4);
        std::memcpy(bytes.data() + 8, &conn, 4);
        std::memset(bytes.data() + 12, 0, 41);
        std::memcpy(bytes.data() + 12, udid.data(), std::min<size_t>(udid.size(), 41));
        return bytes;
    }

    void *library = nullptr;
};

} // namespace

TEST_F(StubLibraryTest, ReadsRecordsAtTheirOffsetsAndFreesTheListOnce) {
    const std::string full40(40, 'a');
    const std::string noNul(41, 'b'); // fills the whole field: read all 41 bytes
    struct Case {
        const char *name;
        std::vector<std::array<unsigned char, 56>> records;
        QList<UsbMuxDeviceInfo> expected;
    } cases[] = {
        {"no device", {}, {}},
        {"three devices",
         {record(1, 0x12a8, 1, "short"), record(0xFFFFFFFFu, -3, 2, full40), record(5, 0x12ab, 3, noNul)},
         {{1, 0x12a8, 1, QStringLiteral("short")},
          {0xFFFFFFFFu, -3, 2, QString::fromStdString(full40)},
          {5, 0x12ab, 3, QString::fromStdString(noNul)}}},
    };
    // Opened by full path, so the bindings use the stub instead of the real library.
    UsbMux usb(QStringLiteral(STUB_TETHERLINK_PATH));
    ASSERT_TRUE(usb.isAvailable());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so the free count starts at zero.
        call<void()>("stub_reset")();
        setRecords(c.records);
        EXPECT_EQ(usb.listDevices(), c.expected);
        // Exactly one free for each list call, even when the list is empty.
        EXPECT_EQ(call<int()>("stub_free_calls")(), 1);
        if (c.records.empty()) {
            // With no records the stub hands out null, and the bindings still pass that null to
            // the free call.
            EXPECT_EQ(call<const void *()>("stub_last_freed")(), nullptr);
        }
    }
}

TEST_F(StubLibraryTest, BareNameIsAlsoFoundBesideTheProgram) {
    // The stub sits beside this test program, off the library search path: as the app's
    // library sits beside the host program.
    const QString name = QFileInfo(QStringLiteral(STUB_TETHERLINK_PATH)).fileName();
    // The bare-name lookup below proves something only if the stub is beside the test binary.
    ASSERT_EQ(QFileInfo(QStringLiteral(STUB_TETHERLINK_PATH)).absolutePath(),
              QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    UsbMux usb(name);
    ASSERT_TRUE(usb.isAvailable());
    // The stub's fixed message shows that the bare name reached the stub.
    EXPECT_EQ(usb.lastErrorMessage(), QStringLiteral("stub failure\n"));
}

TEST_F(StubLibraryTest, MissingExportFailsOnlyTheCallsThatNeedIt) {
    LogCapture log;
    UsbMux usb(QStringLiteral(STUB_TETHERLINK_PATH));
    ASSERT_TRUE(usb.isAvailable()); // nothing is resolved while opening
    // The second call throws again, yet the log line below appears once, so the missing export is
    // logged only the first time.
    EXPECT_THROW(usb.getDeviceName(QStringLiteral("abc")), TetherLinkError);
    EXPECT_THROW(usb.getDeviceName(QStringLiteral("abc")), TetherLinkError);
    EXPECT_EQ(log.lines().filter(QStringLiteral("[USB] tetherlink has no export usbmux_get_device_name")).size(), 1);
    // Other calls keep working on the same object after the failed lookup.
    EXPECT_NO_THROW(usb.listDevices());
    EXPECT_EQ(usb.lastErrorMessage(), QStringLiteral("stub failure\n"));
}

TEST_F(StubLibraryTest, ListFailureKeepsTheMessageAsWritten) {
    // Set before the bindings are created; the stub returns -7 without writing a list.
    call<void(int)>("stub_set_list_result")(-7);
    UsbMux usb(QStringLiteral(STUB_TETHERLINK_PATH));
    try {
        usb.listDevices();
        FAIL() << "expected UsbMuxError";
    } catch (const UsbMuxError &error) {
        EXPECT_EQ(error.code(), -7);
        // The trailing newline of the stub's text is kept as written.
        EXPECT_EQ(error.message(), QStringLiteral("usbmux_list_devices failed: stub failure\n"));
    }
    // A failed list hands out nothing, so nothing is freed.
    EXPECT_EQ(call<int()>("stub_free_calls")(), 0);
}

TEST_F(StubLibraryTest, StartPassesPortsAndUdidAndStopHappensOnce) {
    UsbMux usb(QStringLiteral(STUB_TETHERLINK_PATH));
    // Looked up once and called repeatedly to compare the count before and after.
    auto stopCalls = call<int()>("stub_stop_calls");

    struct Case {
        int port;
        QString udid;
        const char *passedUdid;
    } cases[] = {
        {0, QString(), "(null)"}, // port 0 is allowed and passed on
        {65535, QStringLiteral("00008030-001A2B3C4D5E6F70"), "00008030-001A2B3C4D5E6F70"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        auto proxy = usb.startProxy(c.port, c.udid);
        EXPECT_EQ(call<int()>("stub_start_local_port")(), c.port);
        // The bindings pass 6000 as the device port when none is given.
        EXPECT_EQ(call<int()>("stub_start_device_port")(), 6000);
        // A null QString reaches the stub as a null udid, which it records as "(null)".
        EXPECT_STREQ(call<const char *()>("stub_start_udid")(), c.passedUdid);
        void *handle = proxy->handle();
        const int before = stopCalls();
        proxy->close();
        proxy->close();
        proxy.reset(); // closed: not stopped again when dropped
        EXPECT_EQ(stopCalls(), before + 1);
        EXPECT_EQ(call<void *()>("stub_last_stopped")(), handle);
    }

    // Dropped without close: stopped once, with its own handle.
    auto dropped = usb.startProxy(4000);
    void *handle = dropped->handle();
    const int before = stopCalls();
    dropped.reset();
    EXPECT_EQ(stopCalls(), before + 1);
    EXPECT_EQ(call<void *()>("stub_last_stopped")(), handle);

    // From here every start returns null, which the bindings turn into UsbMuxError.
    call<void(int)>("stub_set_start_null")(1);
    EXPECT_THROW(usb.startProxy(4001), UsbMuxError);
}

// A stop that fails still marks the proxy closed, so neither a second close nor dropping it calls
// stop again.
TEST_F(StubLibraryTest, FailingStopStillClosesTheProxy) {
    UsbMux usb(QStringLiteral(STUB_TETHERLINK_PATH));
    auto proxy = usb.startProxy(5000);
    call<void(int)>("stub_set_stop_result")(-1);
    try {
        proxy->close();
        FAIL() << "expected UsbMuxError";
    } catch (const UsbMuxError &error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.toString(), QStringLiteral("UsbMuxError(-1): Failed to stop iproxy"));
    }
    EXPECT_TRUE(proxy->closed());
    const int calls = call<int()>("stub_stop_calls")();
    proxy->close();
    proxy.reset();
    EXPECT_EQ(call<int()>("stub_stop_calls")(), calls);
}

// The code appears between the brackets only when one was given.
TEST(UsbMuxErrorText, CodeOrNothingBetweenTheBrackets) {
    EXPECT_EQ(UsbMuxError(QStringLiteral("boom"), -3).toString(), QStringLiteral("UsbMuxError(-3): boom"));
    EXPECT_EQ(UsbMuxError(QStringLiteral("boom")).toString(), QStringLiteral("UsbMuxError(): boom"));
}
