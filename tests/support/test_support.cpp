#include "support/test_support.h"

#include "platform/log.h"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTextStream>

namespace testing_support {

namespace {
void restoreEnv(const char *name, const QByteArray &value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

TempHome::TempHome()
    : _oldHome(qgetenv("HOME")), _oldXdgConfig(qgetenv("XDG_CONFIG_HOME")),
      _oldXdgData(qgetenv("XDG_DATA_HOME")), _oldXdgDocs(qgetenv("XDG_DOCUMENTS_DIR")) {
    qputenv("HOME", _dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (_dir.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
    QDir(_dir.path()).mkpath(QStringLiteral("Documents/quillon"));
}

TempHome::~TempHome() {
    restoreEnv("HOME", _oldHome);
    restoreEnv("XDG_CONFIG_HOME", _oldXdgConfig);
    restoreEnv("XDG_DATA_HOME", _oldXdgData);
    restoreEnv("XDG_DOCUMENTS_DIR", _oldXdgDocs);
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString TempHome::dataFolder() const { return _dir.path() + QStringLiteral("/Documents/quillon"); }

LogCapture::LogCapture() {
    _sink = devlog::addSink([this](const QString &line) {
        std::lock_guard lock(_mutex);
        _lines.append(line);
    });
}

LogCapture::~LogCapture() { devlog::removeSink(_sink); }

QStringList LogCapture::lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

bool LogCapture::contains(const QString &fragment) const {
    std::lock_guard lock(_mutex);
    for (const auto &line : _lines)
        if (line.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

QMap<QString, QString> serviceEnv(const QString &name) {
    QMap<QString, QString> values;
    QFile file(QStringLiteral(VELLOWAY_TEST_SERVICES_DIR "/") + name + QLatin1Char('/') + name +
               QStringLiteral(".env"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

QString sourcePath(const QString &relative) {
    return QStringLiteral(VELLOWAY_SOURCE_DIR "/") + relative;
}

QString binPath(const QString &name) { return QStringLiteral(VELLOWAY_BINARY_DIR "/bin/") + name; }

namespace detail {
namespace {
bool netnsRequested = false;
}
bool requestNetworkNamespace() {
    netnsRequested = true;
    return true;
}
bool networkNamespaceRequested() { return netnsRequested; }
} // namespace detail

quint16 freeLoopbackPort() {
    // Tried on the wildcard address: a port free on 127.0.0.1 alone may still be held on
    // ::1 (a client's connection in TIME_WAIT), which fails a dual-stack bind.
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, 0) && !server.listen(QHostAddress::AnyIPv4, 0))
        return 0;
    return server.serverPort();
}

bool ipv6Available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QStringList withoutLowPorts() {
    return {QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-net_bind_service"),
            QStringLiteral("--bounding-set=-net_bind_service")};
}

QString wildcardAddressText() { return ipv6Available() ? QStringLiteral("::") : QStringLiteral("0.0.0.0"); }

QList<QStringList> avahiBrowseResolved(const QString &type, int timeoutMs) {
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), QStringLiteral("--no-db-lookup"), type});
    browse.waitForFinished(timeoutMs);
    QList<QStringList> found;
    QHash<QString, QString> ipv4ByHost;
    for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split(u'\n')) {
        QStringList fields = line.split(u';');
        if (fields.size() < 10 || fields[0] != u'=')
            continue;
        if (fields[7].contains(u':')) {
            const QString &host = fields[6];
            if (!ipv4ByHost.contains(host)) {
                QProcess resolve;
                resolve.start(QStringLiteral("avahi-resolve"), {QStringLiteral("-4"), QStringLiteral("-n"), host});
                resolve.waitForFinished(timeoutMs);
                ipv4ByHost.insert(host, QString::fromUtf8(resolve.readAllStandardOutput()).split(u'\t').value(1).trimmed());
            }
            fields[7] = ipv4ByHost.value(host);
            if (fields[7].isEmpty())
                continue;
        }
        // avahi prints one record per protocol; keep one per instance.
        const bool seen = std::any_of(found.cbegin(), found.cend(), [&](const QStringList &other) {
            return other[1] == fields[1] && other[3] == fields[3] && other[4] == fields[4];
        });
        if (!seen)
            found << fields;
    }
    return found;
}

} // namespace testing_support
