#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

QString dataFolder() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::home().filePath(QStringLiteral("Documents"));
    return QDir(docs).filePath(QStringLiteral("quillon"));
}

QString assetsFolder() {
    const QByteArray env = qgetenv("VELLOWAY_ASSETS_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app_assets"));
}

QString resolveInsideFolder(const QString &path, const QString &root) {
    if (path.isEmpty() || root.isEmpty())
        return {};
    const QString base = QFileInfo(root).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (base.isEmpty() || target.isEmpty() || target == base)
        return {};
    return target.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/')) ? target : QString();
}

qint64 freeDiskBytes(const QString &path) {
    QFileInfo at(path);
    while (!at.exists() && !at.isRoot() && !at.absolutePath().isEmpty() && at.absoluteFilePath() != at.absolutePath())
        at = QFileInfo(at.absolutePath());
    const QStorageInfo disk(at.absoluteFilePath());
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

bool isInsideDataFolder(const QString &path) { return !resolveInsideFolder(path, dataFolder()).isEmpty(); }

QString photoPassFolder() {
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = QStringLiteral(".");
    return QDir(home).filePath(QStringLiteral(".quillon/photopass"));
}

QString ensurePhotoPassFolder() {
    const QString folder = photoPassFolder();
    return QDir().mkpath(folder) ? folder : QString();
}

QString resolveInPhotoPassFolder(const QString &path) { return resolveInsideFolder(path, photoPassFolder()); }

QString refusedMirrorFolderText() {
    return QStringLiteral("Invalid path: choose a folder inside the home folder or under /media, /mnt, /run/media or "
                          "/srv, outside hidden folders and the station's data folder");
}

std::optional<QString> mirrorFolderProblem(const QString &path) {
    // A step up is refused; a name that only holds two dots ("Fotos..2026") is a name.
    if (path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QStringLiteral("Invalid path: path traversal not allowed");
    // Only a path from the root is absolute here (a drive letter names no folder).
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("Invalid path: must be an absolute path");
    if (!QFileInfo(path).isDir())
        return QStringLiteral("Directory does not exist");
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QString data = QFileInfo(dataFolder()).canonicalFilePath();
    auto within = [&](const QString &root) {
        return !root.isEmpty() && resolved.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
    };
    bool hidden = false;
    for (const QString &part : resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        hidden = hidden || part.startsWith(QLatin1Char('.'));
    // Removable and shared disks are mounted under these (a link to one counts as where it
    // leads); system folders, memory-backed ones and the station's own data never take copies.
    bool mounted = false;
    for (const char *root : {"/media", "/mnt", "/run/media", "/srv"})
        mounted = mounted || resolved == QLatin1String(root) || within(QLatin1String(root));
    const bool inHome = home != QLatin1String("/") && within(home) && resolved != home;
    const bool inData = !data.isEmpty() && (resolved == data || within(data));
    if (resolved.isEmpty() || hidden || inData || !(inHome || mounted))
        return refusedMirrorFolderText();
    return std::nullopt;
}

bool isPlainFileName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QByteArray readRegularFile(const QString &path, qint64 maxBytes) {
    const auto fail = [&](const QString &why) {
        return std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, why).toStdString());
    };
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        throw fail(QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        throw fail(QStringLiteral("file of %1 bytes exceeds the limit of %2").arg(qint64(info.st_size)).arg(maxBytes));

    // The file may grow while it is read: never take more than the limit.
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(qint64(info.st_size) + 1, maxBytes + 1)));
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > maxBytes)
                throw fail(QStringLiteral("file grew past the limit of %1 bytes").arg(maxBytes));
            bytes.resize(qsizetype(std::min<qint64>(2 * done + 4096, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(qsizetype(done));
    return bytes;
}

void writeWholeFile(const QString &path, QByteArrayView bytes) {
    const QFileInfo target(path);
    const QString part = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    const QByteArray nativePart = QFile::encodeName(part);
    // The system's own reason: what a full disk reports is told as it is.
    auto fail = [&](int error) {
        ::unlink(nativePart.constData());
        return std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))).toStdString());
    };
    const int fd = ::open(nativePart.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))).toStdString());
    }
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw fail(error);
        }
        data += n;
        left -= n;
    }
    // Some file systems report a full disk only when the data goes out.
    if (::fdatasync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw fail(error);
    }
    if (::close(fd) != 0)
        throw fail(errno);
    if (::rename(nativePart.constData(), QFile::encodeName(path).constData()) != 0)
        throw fail(errno);
}

namespace {
// What the last tree removal could not remove (nftw's callback cannot carry state).
thread_local QStringList removalFailures;

int removeEntry(const char *path, const struct stat *, int type, struct FTW *) {
    // Depth first and physical: a folder's entries go before it, and a link is an entry of
    // its own (removed, never followed).
    const bool folder = type == FTW_DP || type == FTW_DNR;
    if ((folder ? ::rmdir(path) : ::unlink(path)) != 0)
        removalFailures << QStringLiteral("%1 (%2)").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
    return 0;
}
} // namespace

void removeFolderTree(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT)
            return;
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    }
    if (S_ISLNK(info.st_mode))
        throw std::runtime_error(QStringLiteral("%1 is a symbolic link, not a folder").arg(path).toStdString());
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error(QStringLiteral("%1 is not a folder").arg(path).toStdString());
    removalFailures.clear();
    if (::nftw(native.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        removalFailures << QStringLiteral("%1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!removalFailures.isEmpty()) {
        const QString failures = removalFailures.join(QStringLiteral(", "));
        removalFailures.clear();
        throw std::runtime_error(QStringLiteral("Could not remove %1").arg(failures).toStdString());
    }
}
