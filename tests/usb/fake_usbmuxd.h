#pragma once

// A usbmuxd stand-in on a Unix socket for the USB bridge tests: it speaks the plist
// protocol of libusbmuxd (ListDevices, Connect, ReadPairRecord, ReadBUID) and, behind a
// Connect to the lockdown port, a plain (session without SSL) lockdownd that answers
// QueryType, GetValue and the session requests. Point libusbmuxd at it with
// USBMUXD_SOCKET_ADDRESS=address().

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeMuxDevice {
    uint32_t id = 1;
    uint32_t productId = 0x12a8;
    std::string serial;
    std::string connection = "USB"; // "USB" or "Network"
    std::string name;               // lockdown DeviceName; empty = the device has none
    bool lockdown = true;           // false: Connect to the lockdown port is refused
};

class FakeUsbmuxd {
public:
    // The socket lives in folder (which must exist and outlive the fake).
    FakeUsbmuxd(const std::string &folder, std::vector<FakeMuxDevice> devices);
    ~FakeUsbmuxd();
    FakeUsbmuxd(const FakeUsbmuxd &) = delete;
    FakeUsbmuxd &operator=(const FakeUsbmuxd &) = delete;

    std::string address() const { return "UNIX:" + _socketPath; }
    int listRequests() const { return _listRequests.load(); }

private:
    void acceptLoop();
    void serveMux(int fd);
    void serveLockdown(int fd, const FakeMuxDevice &device);
    const FakeMuxDevice *findById(uint32_t id) const;

    std::string _socketPath;
    std::vector<FakeMuxDevice> _devices;
    int _listenFd = -1;
    int _wake[2] = {-1, -1};
    std::atomic<bool> _stopping{false};
    std::atomic<int> _listRequests{0};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<int> _connections;
    std::vector<std::thread> _workers;
};
