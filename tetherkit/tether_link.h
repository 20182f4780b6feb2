#pragma once

// The app's bindings to the USB device bridge library (libtetherlink.so), loaded at run
// time: without the library the app only does without USB discovery.
//
//   UsbMux usb;                                   // opens the library, never throws
//   if (usb.isAvailable())
//       for (const auto &device : usb.listDevices())
//           auto proxy = usb.startProxy(port, device.udid);   // 127.0.0.1:port -> 6000
//
// All calls block the calling thread for the length of the native call and must come
// from one thread (the app's event loop).

#include "platform/app_error.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class TetherLink;

// A failure the library reported.
class UsbMuxError : public AppError {
public:
    explicit UsbMuxError(const QString &message, std::optional<int> code = std::nullopt);
    std::optional<int> code() const { return _code; }
    // "UsbMuxError(" code "): " message; nothing between the brackets without a code.
    QString toString() const;
    const char *what() const noexcept override { return _text.c_str(); }

private:
    std::optional<int> _code;
    std::string _text;
};

// The library is not loaded, or lacks an export a call needs.
class TetherLinkError : public AppError {
public:
    using AppError::AppError;
};

// A bad argument from the caller; nothing native was called.
class UsbMuxArgumentError : public std::invalid_argument {
public:
    UsbMuxArgumentError(const QString &name, const QString &message);
    const QString &name() const { return _name; }
    const QString &message() const { return _message; }

private:
    QString _name;
    QString _message;
};

// One device of the library's list.
struct UsbMuxDeviceInfo {
    quint32 handle = 0;
    int pid = 0;      // USB product id
    int connType = 0; // 1 = USB, 2 = network
    QString udid;

    QString toString() const;
    bool operator==(const UsbMuxDeviceInfo &) const = default;
};

// One running forward. Closing it stops the forwarding child; a proxy dropped without
// close stops it when the last reference goes away. The handle is stopped once only.
class UsbMuxProxy {
public:
    ~UsbMuxProxy();
    UsbMuxProxy(const UsbMuxProxy &) = delete;
    UsbMuxProxy &operator=(const UsbMuxProxy &) = delete;

    // Does nothing when already closed. Throws UsbMuxError("Failed to stop iproxy", result)
    // when the library fails to stop it; the proxy counts as closed all the same.
    void close();
    bool closed() const { return _closed; }
    void *handle() const { return _handle; }

private:
    friend class UsbMux;
    UsbMuxProxy(std::shared_ptr<TetherLink> api, void *handle);

    // The binding that started it, kept alive so the forward can be stopped without its
    // UsbMux.
    std::shared_ptr<TetherLink> _api;
    void *_handle = nullptr;
    bool _closed = false;
};

class UsbMux {
public:
    static constexpr const char *kLibraryName = "libtetherlink.so";
    static constexpr quint16 kDevicePort = 6000;

    // Opens the library by its bare name (the usual library search, then the program's
    // own folder); a name with a "/" is opened as that path. Never throws.
    explicit UsbMux(const QString &libraryName = QString::fromLatin1(kLibraryName));
    UsbMux(const UsbMux &) = delete;
    UsbMux &operator=(const UsbMux &) = delete;

    bool isAvailable() const { return _isAvailable; }

    // Devices in the library's order, every connection type included.
    QList<UsbMuxDeviceInfo> listDevices();
    // The device's name; blocks until the device has answered over USB.
    QString getDeviceName(const QString &udid);
    QString lastErrorMessage();
    // Forwards 127.0.0.1:localPort to port 6000 of the device with this udid (empty: the
    // device the forwarding tool picks).
    std::shared_ptr<UsbMuxProxy> startProxy(int localPort, const QString &udid = {});

private:
    TetherLink &api();

    std::shared_ptr<TetherLink> _api;
    bool _isAvailable = false;
};
