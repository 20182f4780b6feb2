/*
 * Serves a fake usbmuxd on a Unix socket. One acceptor thread polls the listening socket and a
 * wake pipe, and hands each accepted connection to its own worker running serveMux. serveMux reads
 * plist messages with a 16-byte header and answers from the device list fixed at construction. A
 * Connect to the lockdown port of a device that allows it switches that same connection to
 * serveLockdown's length-prefixed exchange. The destructor wakes the acceptor through the pipe,
 * shuts every connection down so blocked reads return, joins the workers and removes the socket
 * file. Workers only read the device list; the connection and worker lists are guarded by the
 * mutex.
 */
#include "fake_usbmuxd.h"

#include <plist/plist.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// Message type in the third header word that marks a plist payload; any other type gets a
// BadCommand result.
constexpr uint32_t kMessagePlist = 8;
// Only a Connect to this port, for a device whose lockdown flag is set, is accepted and turned
// into a lockdown session.
constexpr uint16_t kLockdownPort = 62078;
// Numbers carried in Result replies: success, a request that is not handled, and a refused
// Connect.
constexpr uint32_t kResultOk = 0, kResultBadCommand = 1, kResultConnRefused = 3;

// Loops until size bytes are in. A zero return (peer closed) or an error makes it return false, so
// callers treat a short message as the end of the connection.
bool readAll(int fd, void *data, size_t size) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

// MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising SIGPIPE,
// which would end the whole test process; any failure returns false.
bool writeAll(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        bytes += put;
        size -= size_t(put);
    }
    return true;
}

// The length from plist_to_xml sets the string size, and a null result gives an empty string; the
// buffer is released with the library's own free call.
std::string toXml(plist_t node) {
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text(xml ? xml : "", length);
    plist_to_xml_free(xml);
    return text;
}

// A null dict, a missing key and a non-string value all give an empty string, so a caller cannot
// tell them from an empty value; the copy made by plist_get_string_val is freed here.
std::string stringItem(plist_t dict, const char *key) {
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *value = nullptr;
    plist_get_string_val(node, &value);
    std::string text(value ? value : "");
    free(value);
    return text;
}

// Gives 0 when the dict is null, the key is missing or the value is not an unsigned integer.
uint64_t uintItem(plist_t dict, const char *key) {
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    uint64_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT)
        plist_get_uint_val(node, &value);
    return value;
}

// Takes ownership of reply and frees it. The header words are the total length including the 16
// header bytes, version 1, the plist type and the request's tag, so the client can match reply to
// request; a 300-byte XML body gives a first word of 316. Words go in host byte order.
bool sendMux(int fd, uint32_t tag, plist_t reply) {
    const std::string xml = toXml(reply);
    plist_free(reply);
    const uint32_t header[4] = {uint32_t(16 + xml.size()), 1, kMessagePlist, tag};
    return writeAll(fd, header, sizeof header) && writeAll(fd, xml.data(), xml.size());
}

// Wraps number in a Result message; sendMux frees the dict.
bool sendResult(int fd, uint32_t tag, uint32_t number) {
    plist_t reply = plist_new_dict();
    plist_dict_set_item(reply, "MessageType", plist_new_string("Result"));
    plist_dict_set_item(reply, "Number", plist_new_uint(number));
    return sendMux(fd, tag, reply);
}

// Lockdown framing: a 4-byte big-endian length, then the XML, with no usbmux header; takes
// ownership of reply and frees it.
bool sendLockdown(int fd, plist_t reply) {
    const std::string xml = toXml(reply);
    plist_free(reply);
    const uint32_t length = htonl(uint32_t(xml.size()));
    return writeAll(fd, &length, sizeof length) && writeAll(fd, xml.data(), xml.size());
}

// Builds one Attached entry in the form a ListDevices reply lists it, with DeviceID both at the
// top and inside Properties. Network devices also get a service name built from the serial and an
// address blob.
plist_t deviceEntry(const FakeMuxDevice &device) {
    plist_t props = plist_new_dict();
    plist_dict_set_item(props, "ConnectionType", plist_new_string(device.connection.c_str()));
    plist_dict_set_item(props, "DeviceID", plist_new_uint(device.id));
    plist_dict_set_item(props, "LocationID", plist_new_uint(0));
    plist_dict_set_item(props, "ProductID", plist_new_uint(device.productId));
    plist_dict_set_item(props, "SerialNumber", plist_new_string(device.serial.c_str()));
    if (device.connection == "Network") {
        // What usbmuxd tells of a device paired over Wi-Fi: its service name and address.
        const char address[16] = {16, 2, 0, 0, 127, 0, 0, 1};
        plist_dict_set_item(props, "EscapedFullServiceName",
                            plist_new_string(("fake\\@" + device.serial + "._apple-mobdev2._tcp.local.").c_str()));
        plist_dict_set_item(props, "NetworkAddress", plist_new_data(address, sizeof address));
    }
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "DeviceID", plist_new_uint(device.id));
    plist_dict_set_item(entry, "MessageType", plist_new_string("Attached"));
    plist_dict_set_item(entry, "Properties", props);
    return entry;
}

} // namespace

// The path length is checked before strcpy because sun_path is a fixed array. unlink removes a
// socket file left by an earlier instance, which would make bind fail. The pipe exists before the
// acceptor starts, since acceptLoop polls its read end.
FakeUsbmuxd::FakeUsbmuxd(const std::string &folder, std::vector<FakeMuxDevice> devices)
    : _socketPath(folder + "/usbmuxd"), _devices(std::move(devices)) {
    _listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (_listenFd < 0 || _socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("fake usbmuxd: no socket");
    std::strcpy(address.sun_path, _socketPath.c_str());
    ::unlink(_socketPath.c_str());
    if (::bind(_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(_listenFd, 16) != 0 || ::pipe2(_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("fake usbmuxd: cannot listen on " + _socketPath);
    // Started last, once the listening socket and the pipe are ready.
    _acceptor = std::thread([this] { acceptLoop(); });
}

// Order matters. The acceptor is joined first, so no worker is added while the lists are walked.
// shutdown then wakes workers blocked in read. Descriptors are closed only after every worker has
// joined, so none is closed while a worker still uses it.
FakeUsbmuxd::~FakeUsbmuxd() {
    // Checked by acceptLoop in case its poll returns for a client rather than the pipe.
    _stopping = true;
    if (_wake[1] >= 0) {
        const char byte = 1;
        // Makes the wake pipe readable, so the acceptor's poll returns even when no client
        // connects.
        [[maybe_unused]] auto ignored = ::write(_wake[1], &byte, 1);
    }
    if (_acceptor.joinable())
        _acceptor.join();
    {
        std::lock_guard lock(_mutex);
        for (int fd : _connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto &worker : _workers)
        worker.join();
    for (int fd : _connections)
        ::close(fd);
    for (int fd : {_listenFd, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
    ::unlink(_socketPath.c_str());
}

// poll waits with no timeout on both descriptors. Readiness of the wake pipe ends the loop even if
// a client is also pending, and a failed poll or accept is retried. Each accepted descriptor is
// recorded under the mutex and served on its own thread.
void FakeUsbmuxd::acceptLoop() {
    while (!_stopping) {
        pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(_mutex);
        _connections.push_back(fd);
        _workers.emplace_back([this, fd] { serveMux(fd); });
    }
}

// Linear search that returns the first device with that id, or null.
const FakeMuxDevice *FakeUsbmuxd::findById(uint32_t id) const {
    for (const auto &device : _devices)
        if (device.id == id)
            return &device;
    return nullptr;
}

// Serves one client until it closes, sends bad framing or a send fails. A declared length under 16
// or over 1 MiB ends the connection without a reply.
void FakeUsbmuxd::serveMux(int fd) {
    for (;;) {
        uint32_t header[4];
        if (!readAll(fd, header, sizeof header) || header[0] < 16 || header[0] > (1u << 20))
            return;
        std::string payload(header[0] - 16, '\0');
        if (!readAll(fd, payload.data(), payload.size()))
            return;
        const uint32_t tag = header[3];
        // A message that is not a plist still gets a Result with its tag, and the connection stays
        // open.
        if (header[2] != kMessagePlist) {
            if (!sendResult(fd, tag, kResultBadCommand))
                return;
            continue;
        }
        plist_t request = nullptr;
        // XML that does not parse leaves request null; stringItem then yields an empty type, which
        // falls to the BadCommand branch.
        plist_from_xml(payload.data(), uint32_t(payload.size()), &request);
        const std::string type = stringItem(request, "MessageType");
        bool ok = true;
        if (type == "ListDevices") {
            // Counted before the reply is sent, so listRequests() shows how many ListDevices
            // requests arrived.
            ++_listRequests;
            plist_t list = plist_new_array();
            for (const auto &device : _devices)
                plist_array_append_item(list, deviceEntry(device));
            plist_t reply = plist_new_dict();
            plist_dict_set_item(reply, "DeviceList", list);
            ok = sendMux(fd, tag, reply);
        } else if (type == "Connect") {
            const FakeMuxDevice *device = findById(uint32_t(uintItem(request, "DeviceID")));
            // The value is byte-swapped with ntohs before the comparison, so the port must arrive
            // in network byte order to match kLockdownPort.
            const auto port = ntohs(uint16_t(uintItem(request, "PortNumber")));
            if (device && device->lockdown && port == kLockdownPort) {
                // Freed here because the return below skips the free at the end of the loop. After
                // a successful Result the same socket speaks lockdown framing, and serving ends
                // when serveLockdown does.
                plist_free(request);
                if (sendResult(fd, tag, kResultOk))
                    serveLockdown(fd, *device);
                return;
            }
            ok = sendResult(fd, tag, kResultConnRefused);
        } else if (type == "ReadPairRecord") {
            // The pair record is sent as the XML of a small dict wrapped in a data item, not as a
            // nested dict.
            plist_t record = plist_new_dict();
            plist_dict_set_item(record, "HostID", plist_new_string("FAKE-HOST-ID"));
            plist_dict_set_item(record, "SystemBUID", plist_new_string("FAKE-BUID"));
            const std::string xml = toXml(record);
            plist_free(record);
            plist_t reply = plist_new_dict();
            plist_dict_set_item(reply, "PairRecordData", plist_new_data(xml.data(), xml.size()));
            ok = sendMux(fd, tag, reply);
        } else if (type == "ReadBUID") {
            plist_t reply = plist_new_dict();
            plist_dict_set_item(reply, "BUID", plist_new_string("FAKE-BUID"));
            ok = sendMux(fd, tag, reply);
        } else {
            // Unknown and empty message types get BadCommand.
            ok = sendResult(fd, tag, kResultBadCommand);
        }
        plist_free(request);
        if (!ok)
            return;
    }
}

// Answers lockdown requests on a connection that Connect has switched, until a read, the length
// check or a send fails. Every reply echoes the request kind; a kind not handled below gets only
// that echo.
void FakeUsbmuxd::serveLockdown(int fd, const FakeMuxDevice &device) {
    for (;;) {
        uint32_t length = 0;
        if (!readAll(fd, &length, sizeof length))
            return;
        length = ntohl(length);
        // A length over 1 MiB ends the session before anything is allocated.
        if (length > (1u << 20))
            return;
        std::string payload(length, '\0');
        if (!readAll(fd, payload.data(), payload.size()))
            return;
        plist_t request = nullptr;
        // plist_from_memory takes XML or binary plists; a parse failure leaves request null and
        // gives an empty kind and key.
        plist_from_memory(payload.data(), length, &request);
        const std::string kind = stringItem(request, "Request");
        const std::string key = stringItem(request, "Key");
        plist_free(request);

        plist_t reply = plist_new_dict();
        plist_dict_set_item(reply, "Request", plist_new_string(kind.c_str()));
        if (kind == "QueryType") {
            plist_dict_set_item(reply, "Type", plist_new_string("com.apple.mobile.lockdown"));
        } else if (kind == "GetValue") {
            plist_dict_set_item(reply, "Key", plist_new_string(key.c_str()));
            std::string value;
            if (key == "ProductVersion")
                value = "16.4";
            else if (key == "DeviceClass")
                value = "iPhone";
            else if (key == "DeviceName")
                value = device.name;
            // An unknown key, and a device whose name is empty, both get Error MissingValue in
            // place of a Value.
            if (value.empty())
                plist_dict_set_item(reply, "Error", plist_new_string("MissingValue"));
            else
                plist_dict_set_item(reply, "Value", plist_new_string(value.c_str()));
        } else if (kind == "StartSession") {
            plist_dict_set_item(reply, "SessionID", plist_new_string("FAKE-SESSION"));
            // SSL stays off, so the session goes on in plain text over the same connection.
            plist_dict_set_item(reply, "EnableSessionSSL", plist_new_bool(0));
        }
        if (!sendLockdown(fd, reply))
            return;
    }
}
