#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <mutex>

namespace testing_support {

// Runs a coroutine to completion on the current thread's event loop and returns its
// value; an exception the coroutine ends with is rethrown here (QCoro::waitFor alone never
// returns from a task that throws).
template <typename T>
T await(QCoro::Task<T> &&task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto run = [](QCoro::Task<T> t, std::exception_ptr &err) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(run(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto run = [](QCoro::Task<T> t, std::exception_ptr &err) -> QCoro::Task<std::optional<T>> {
            try {
                co_return std::optional<T>(co_await std::move(t));
            } catch (...) {
                err = std::current_exception();
            }
            co_return std::nullopt;
        };
        std::optional<T> result = QCoro::waitFor(run(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Points HOME (and so ~/Documents/quillon, the data folder) at a fresh temporary folder
// for the life of the object; the old HOME comes back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return _dir.path(); }
    QString dataFolder() const;

private:
    QTemporaryDir _dir;
    QByteArray _oldHome;
    QByteArray _oldXdgConfig;
    QByteArray _oldXdgData;
    QByteArray _oldXdgDocs;
};

// A test fixture with its own HOME.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Collects developer-log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &fragment) const;
    void clear();

private:
    int _sink = 0;
    mutable std::mutex _mutex;
    QStringList _lines;
};

// Key=value pairs a service fixture wrote to test-services/<name>/<name>.env; empty when
// the fixture did not run.
QMap<QString, QString> serviceEnv(const QString &name);
// Writes a file, making its folder first; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);
// A file's bytes, or "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);
// Path of a file in the source tree (tests/…, app/assets/…).
QString sourcePath(const QString &relative);
// Path of a built program in the build's bin folder.
QString binPath(const QString &name);
// A TCP port on 127.0.0.1 that nobody listens on right now, and that a server can bind on
// every address too (the station's dual-stack bind).
quint16 freeLoopbackPort();
// Whether this machine makes IPv6 sockets at all (a kernel started without IPv6 does not);
// a server's wildcard address is then the IPv4 one.
bool ipv6Available();
// The command prefix that runs a program as this user but without the right to bind ports
// below 1024, as an ordinary user runs it (where the kernel keeps them privileged, as a
// network namespace of its own does). Not another user: a build inside a private folder
// is out of its reach.
QStringList withoutLowPorts();
// The wildcard address a server listening on every address reports: "::", or "0.0.0.0"
// without IPv6.
QString wildcardAddressText();

namespace detail {
// Marks this binary as one to re-run inside the test network namespace. The shared main
// is compiled once, without the NETNS binaries' definition, so their sources say it here.
bool requestNetworkNamespace();
bool networkNamespaceRequested();
} // namespace detail

// The resolved records avahi-browse -rpt prints for a service type, each as its fields
// (=;iface;proto;name;type;domain;host;address;port;txt...). The address is always the
// host's IPv4 one: avahi resolves a record of either protocol to either address family,
// so an IPv4 record can carry the link-local IPv6 address.
QList<QStringList> avahiBrowseResolved(const QString &type, int timeoutMs = 30'000);

} // namespace testing_support

#ifdef VELLOWAY_TEST_NETNS
namespace {
[[maybe_unused]] const bool vellowayTestNetnsRequested = testing_support::detail::requestNetworkNamespace();
}
#endif
