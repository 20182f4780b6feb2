/*
 * Loads the USB bridge library with dlopen and wraps its exports in Qt values and exceptions.
 * UsbMux builds one shared TetherLink whose lookup is dlsym on the library handle. Device records
 * are copied out field by field before the library's array is freed. Each UsbMuxProxy holds that
 * TetherLink, and its forward is stopped at most once, by close or else by its destructor.
 */
#include "tetherkit/tether_link.h"

#include "platform/log.h"
#include "tetherkit/extensions.h"
#include "tetherkit/generated_bindings.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <array>
#include <cstring>

namespace {

constexpr int kListErrorBufferSize = 256;
constexpr int kNameBufferSize = 256;
constexpr int kErrorBufferSize = 512;
// Record stride and udid field position in the library's device array, matching the layout checked
// on UsbMuxDevice.
constexpr size_t kRecordSize = 56;
constexpr size_t kUdidOffset = 12;
constexpr size_t kUdidBytes = 41;

// The library stays loaded for the life of the process: forwards and their stop function
// must outlive any one UsbMux.
void *openLibrary(const QString &name, QString *error) {
    // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here.
    const QByteArray native = QFile::encodeName(name);
    if (void *handle = ::dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL))
        return handle;
    *error = QString::fromLocal8Bit(::dlerror());
    // A path is tried only as given; only a bare name gets the fallback.
    if (name.contains(QLatin1Char('/')))
        return nullptr;
    // As the program's own folder is searched for its libraries elsewhere, so here: the
    // build and the installation put the library beside the program.
    const QString besideProgram = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (besideProgram.isEmpty())
        return nullptr;
    // For example, libtetherlink.so with program folder /usr/lib/app gives
    // /usr/lib/app/libtetherlink.so.
    const QByteArray path = QFile::encodeName(QDir(besideProgram).filePath(name));
    if (void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL))
        return handle;
    return nullptr;
}

// memcpy reads the field without needing aligned record bytes, in host byte order.
uint32_t readU32(const unsigned char *bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

int32_t readI32(const unsigned char *bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

// --- errors ----------------------------------------------------------------------------

UsbMuxError::UsbMuxError(const QString &message, std::optional<int> code) : AppError(message), _code(code) {
    // Built once and kept, because what() must return a pointer that outlives the call.
    _text = toString().toStdString();
}

QString UsbMuxError::toString() const {
    return QStringLiteral("UsbMuxError(%1): %2").arg(_code ? QString::number(*_code) : QString(), message());
}

UsbMuxArgumentError::UsbMuxArgumentError(const QString &name, const QString &message)
    : std::invalid_argument(QStringLiteral("Invalid argument (%1): %2").arg(name, message).toStdString()),
      _name(name), _message(message) {}

QString UsbMuxDeviceInfo::toString() const {
    return QStringLiteral("UsbMuxDeviceInfo(handle=%1, pid=%2, udid=%3, connType=%4)")
        .arg(handle)
        .arg(pid)
        .arg(udid)
        .arg(connType);
}

// --- UsbMuxProxy -----------------------------------------------------------------------

UsbMuxProxy::UsbMuxProxy(std::shared_ptr<TetherLink> api, void *handle) : _api(std::move(api)), _handle(handle) {}

UsbMuxProxy::~UsbMuxProxy() {
    if (_closed || !_handle)
        return;
    // Dropped without close: stop the forward now so its child does not outlive us.
    try {
        _api->usbmux_iproxy_stop(_handle);
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[USB] Could not stop a dropped forward: ") + QString::fromUtf8(error.what()));
    }
}

void UsbMuxProxy::close() {
    if (_closed)
        return;
    void *handle = _handle;
    // Closed whatever the stop says: the handle is the library's again (or lost) and must
    // never be stopped twice.
    _closed = true;
    _handle = nullptr;
    // If the stop export is missing this throws TetherLinkError, with the proxy already marked
    // closed.
    const int result = _api->usbmux_iproxy_stop(handle);
    // Any nonzero stop result is an error; its value becomes the exception's code.
    if (result != 0)
        throw UsbMuxError(QStringLiteral("Failed to stop iproxy"), result);
}

// --- UsbMux ----------------------------------------------------------------------------

UsbMux::UsbMux(const QString &libraryName) {
    QString error;
    void *library = openLibrary(libraryName, &error);
    // The object stays unavailable with no binding, so every call that needs one throws
    // TetherLinkError from api().
    if (!library) {
        devLog(QStringLiteral("[USB] Could not load %1: %2").arg(libraryName, error));
        return;
    }
    _api = std::make_shared<TetherLink>([library](const char *name) { return ::dlsym(library, name); });
    _isAvailable = true;
}

TetherLink &UsbMux::api() {
    if (!_api)
        throw TetherLinkError(QStringLiteral("tetherlink is not available"));
    return *_api;
}

QList<UsbMuxDeviceInfo> UsbMux::listDevices() {
    TetherLink &link = api();
    tetherkit::UsbMuxDevice *list = nullptr;
    int count = 0;
    const int result = link.usbmux_list_devices(&list, &count);
    // Only a negative result is a failure; zero or positive goes on to read the list.
    if (result < 0) {
        std::array<char, kListErrorBufferSize> buffer{};
        // The library's message, capped at the buffer, joins the exception text, with the result
        // as its code.
        link.usbmux_last_error_message(buffer.data(), int(buffer.size()));
        throw UsbMuxError(QStringLiteral("usbmux_list_devices failed: ") +
                              tetherkit::fromNativeChar(buffer.data(), qsizetype(buffer.size())),
                          result);
    }

    QList<UsbMuxDeviceInfo> devices;
    const auto *bytes = reinterpret_cast<const unsigned char *>(list);
    // A null list reads as zero devices whatever count says.
    for (int i = 0; bytes && i < count; ++i) {
        // Record i starts at i times 56 bytes; record 2 begins at byte 112.
        const unsigned char *record = bytes + kRecordSize * size_t(i);
        UsbMuxDeviceInfo info;
        info.handle = readU32(record + offsetof(tetherkit::UsbMuxDevice, handle));
        info.pid = readI32(record + offsetof(tetherkit::UsbMuxDevice, productId));
        info.connType = readI32(record + offsetof(tetherkit::UsbMuxDevice, connType));
        // Byte by byte, each byte one character, up to the NUL or the end of the field.
        const char *udid = reinterpret_cast<const char *>(record + kUdidOffset);
        const void *nul = std::memchr(udid, '\0', kUdidBytes);
        info.udid = QString::fromLatin1(udid, nul ? static_cast<const char *>(nul) - udid : qsizetype(kUdidBytes));
        devices.append(info);
    }
    // The list belongs to the library's allocator, null included.
    link.usbmux_free_device_list(list);
    return devices;
}

QString UsbMux::getDeviceName(const QString &udid) {
    // Checked before api(), so this throws even when the library is not loaded.
    if (udid.isEmpty())
        throw UsbMuxArgumentError(QStringLiteral("udid"), QStringLiteral("Must be non-empty"));
    TetherLink &link = api();
    const QByteArray nativeUdid = tetherkit::toNativeChar(udid);
    std::array<char, kNameBufferSize> buffer{};
    const int result = link.usbmux_get_device_name(nativeUdid.constData(), buffer.data(), int(buffer.size()));
    // Nonzero means failure; the library's error message and the result code both go into the
    // text.
    if (result != 0)
        throw UsbMuxError(QStringLiteral("usbmux_get_device_name failed (rc=%1): %2").arg(result).arg(lastErrorMessage()),
                          result);
    return tetherkit::fromNativeChar(buffer.data(), qsizetype(buffer.size()));
}

QString UsbMux::lastErrorMessage() {
    TetherLink &link = api();
    std::array<char, kErrorBufferSize> buffer{};
    link.usbmux_last_error_message(buffer.data(), int(buffer.size()));
    return tetherkit::fromNativeChar(buffer.data(), qsizetype(buffer.size()));
}

std::shared_ptr<UsbMuxProxy> UsbMux::startProxy(int localPort, const QString &udid) {
    // Port 0 goes through to the library; only values outside 0..65535 are rejected, before any
    // native call.
    if (localPort < 0 || localPort > 65535)
        throw UsbMuxArgumentError(QStringLiteral("localPort"), QStringLiteral("Must be 0..65535"));
    TetherLink &link = api();
    // Each forward names its device, so two attached phones each reach their own app.
    const QByteArray nativeUdid = tetherkit::toNativeChar(udid);
    // An empty udid is passed as null rather than an empty string; nativeUdid must outlive the
    // call, since the library reads its bytes.
    void *handle = link.usbmux_iproxy_start(udid.isEmpty() ? nullptr : nativeUdid.constData(), quint16(localPort),
                                            kDevicePort);
    // A null handle is the only failure signal, so the exception carries no code.
    if (!handle)
        throw UsbMuxError(QStringLiteral("Failed to start iproxy (null handle)"));
    // new is used because the constructor is private and only UsbMux, a friend, may call it.
    return std::shared_ptr<UsbMuxProxy>(new UsbMuxProxy(_api, handle));
}
