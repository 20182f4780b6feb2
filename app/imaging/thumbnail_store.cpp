#include "imaging/thumbnail_store.h"

#include "imaging/image_ops.h"
#include "models/event.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QSet>
#include <QTemporaryFile>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace thumbnail_store {

namespace {

// The comment every kept thumbnail begins with, right after its start-of-image marker.
constexpr char kTag[] = "velloway-thumbnail 1";
constexpr int kQuality = 85;
// A thumbnail is a few tens of kilobytes; anything much larger is not one of ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// The check of the picture's bytes: a file damaged anywhere (cut short, overwritten, a
// block lost in a crash) is not used, even where libjpeg would decode it without a word.
QByteArray checkOf(QByteArrayView data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex(); }

QByteArray commentOf(const QByteArray &stamp, QSize upright, QByteArrayView data) {
    return QByteArray(kTag) + "\nphoto " + stamp + "\nupright " + QByteArray::number(upright.width()) + 'x' +
           QByteArray::number(upright.height()) + "\ndata " + checkOf(data);
}

// The comment segment a kept thumbnail begins with; empty when the bytes do not begin so.
QByteArray leadingComment(const QByteArray &bytes) {
    const auto at = [&](qsizetype i) { return quint8(bytes.at(i)); };
    if (bytes.size() < 6 || at(0) != 0xFF || at(1) != 0xD8 || at(2) != 0xFF || at(3) != 0xFE)
        return {};
    const qsizetype length = (qsizetype(at(4)) << 8) | at(5);
    if (length < 2 || 4 + length > bytes.size())
        return {};
    return bytes.mid(6, length - 2);
}

// One line per folder that could not take a thumbnail, not one per photo.
void reportUnwritable(const QString &folder, const QString &reason) {
    static QMutex mutex;
    static QSet<QString> reported;
    {
        QMutexLocker lock(&mutex);
        if (reported.contains(folder))
            return;
        reported.insert(folder);
    }
    devLog(QStringLiteral("[thumbnails] Cannot keep thumbnails in %1 (%2); photos are decoded when shown instead")
               .arg(folder, reason));
}

} // namespace

QString rootFolder() { return QDir(dataFolder()).filePath(QStringLiteral(".cache/thumbnails")); }

QString eventFolder(const QString &eventcode) {
    return isValidEventcode(eventcode) ? rootFolder() + QLatin1Char('/') + eventcode : QString();
}

QString fileFor(const QString &photoPath) {
    if (photoPath.isEmpty())
        return {};
    const QFileInfo photo(photoPath);
    const QFileInfo folder(photo.absolutePath());
    // Named as the photo's path says: the event folder is "<data folder>/<eventcode>".
    if (QDir::cleanPath(folder.absolutePath()) != QDir::cleanPath(dataFolder()))
        return {};
    const QString folderFor = eventFolder(folder.fileName());
    if (folderFor.isEmpty())
        return {};
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(photo.absoluteFilePath()).toUtf8(), QCryptographicHash::Sha1).toHex();
    return folderFor + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".jpg");
}

QByteArray photoStamp(const QString &photoPath) {
    struct stat info {};
    if (::stat(QFile::encodeName(photoPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // The inode too: a photo replaced under its name (as a download lands) is another file
    // even when written within one tick of the file system's clock.
    return QByteArray::number(qint64(info.st_size)) + ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ' ' + QByteArray::number(quint64(info.st_ino));
}

QSize fitted(QSize upright, int width, int height) {
    const int across = upright.width(), down = upright.height();
    double factor = across > width ? double(width) / double(across) : 1.0;
    if (height > 0 && down * factor > height)
        factor = double(height) / double(down);
    return {std::max(1, int(across * factor + 0.5)), std::max(1, int(down * factor + 0.5))};
}

QImage decodePhoto(const QString &photoPath, int width, int height, QSize *upright) {
    try {
        // Read whole first: libjpeg decodes fastest from memory, and a FIFO or an endless
        // device never holds a worker. Pictures over 100 megapixels are refused by the decoder.
        const QByteArray bytes = readRegularFile(photoPath, image_ops::kMaxImageFileBytes);
        const QSize header = image_ops::jpegUprightSize(bytes);
        QImage image = header.isValid() ? image_ops::decodeAtLeast(bytes, fitted(header, width, height))
                                        : image_ops::decode(bytes);
        const QSize own = header.isValid() ? header : image.size();
        if (upright)
            *upright = own;
        const QSize wanted = fitted(own, width, height);
        return image.size() == wanted ? image : image_ops::resizeBilinear(image, wanted.width(), wanted.height());
    } catch (const std::exception &) {
        return {};
    }
}

std::optional<Stored> read(const QString &file, const QByteArray &stamp) {
    if (file.isEmpty() || stamp.isEmpty() || !QFileInfo::exists(file))
        return std::nullopt;
    try {
        const QByteArray bytes = readRegularFile(file, kMaxFileBytes);
        const QByteArray comment = leadingComment(bytes);
        const QList<QByteArray> lines = comment.split('\n');
        if (lines.size() != 4 || lines[0] != kTag || lines[1] != "photo " + stamp || !lines[2].startsWith("upright "))
            return std::nullopt;
        const QList<QByteArray> size = lines[2].mid(8).split('x');
        const QSize upright(size.value(0).toInt(), size.value(1).toInt());
        if (!upright.isValid() || upright.isEmpty() ||
            lines[3] != "data " + checkOf(QByteArrayView(bytes).sliced(6 + comment.size())))
            return std::nullopt;
        Stored stored{image_ops::decode(bytes), upright};
        if (stored.image.isNull())
            return std::nullopt;
        return stored;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool write(const QString &file, const QByteArray &stamp, const QImage &thumbnail, QSize upright) {
    if (file.isEmpty() || stamp.isEmpty() || thumbnail.isNull())
        return false;
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(kQuality);
        if (!writer.write(thumbnail.convertToFormat(QImage::Format_RGB888)))
            return false;
    }
    if (!encoded.startsWith("\xFF\xD8"))
        return false;
    const QByteArray comment = commentOf(stamp, upright, QByteArrayView(encoded).sliced(2));
    QByteArray bytes = encoded.left(2);
    bytes += "\xFF\xFE";
    bytes += char((comment.size() + 2) >> 8);
    bytes += char((comment.size() + 2) & 0xFF);
    bytes += comment;
    bytes += encoded.mid(2);

    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        reportUnwritable(folder, QStringLiteral("the folder cannot be made"));
        return false;
    }
    // No flush to disk: a thumbnail damaged by a power loss fails its check and is made again.
    QTemporaryFile part(folder + QStringLiteral("/.part-XXXXXX"));
    part.setAutoRemove(true);
    if (!part.open() || part.write(bytes) != bytes.size() || !part.flush()) {
        reportUnwritable(folder, part.errorString());
        return false;
    }
    if (::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(file).constData()) != 0) {
        reportUnwritable(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    part.setAutoRemove(false);
    return true;
}

std::optional<Stored> thumbnailOf(const QString &photoPath, int width, bool *kept) {
    if (kept)
        *kept = false;
    const QString file = fileFor(photoPath);
    // Stamped before anything is read: a photo written meanwhile leaves a stale thumbnail.
    const QByteArray stamp = file.isEmpty() ? QByteArray() : photoStamp(photoPath);
    if (stamp.isEmpty())
        return std::nullopt;
    if (auto stored = read(file, stamp)) {
        if (kept)
            *kept = true;
        return stored;
    }
    if (width <= 0)
        return std::nullopt;
    Stored made;
    made.image = decodePhoto(photoPath, width, 0, &made.upright);
    if (made.image.isNull())
        return std::nullopt;
    const bool written = write(file, stamp, made.image, made.upright);
    if (kept)
        *kept = written;
    return made;
}

bool make(const QString &photoPath, int width) {
    bool kept = false;
    thumbnailOf(photoPath, width, &kept);
    return kept;
}

void removeFor(const QString &photoPath) {
    if (const QString file = fileFor(photoPath); !file.isEmpty())
        QFile::remove(file);
}

void removeEvent(const QString &eventcode) {
    const QString folder = eventFolder(eventcode);
    if (folder.isEmpty())
        return;
    try {
        removeFolderTree(folder);
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[thumbnails] Cannot remove %1: %2").arg(folder, QString::fromUtf8(error.what())));
    }
}

int tileWidth() {
    // An Image with a source size asks for it in device pixels.
    return qRound(kTileWidth * (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
}

void lowerThisThreadsPriority() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // Linux gives each thread its own nice value; QThread priorities do nothing under SCHED_OTHER.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
}

} // namespace thumbnail_store

ThumbnailMaker::ThumbnailMaker() { _pool.setMaxThreadCount(1); }

ThumbnailMaker::~ThumbnailMaker() {
    _pool.clear();
    _pool.waitForDone();
}

void ThumbnailMaker::add(const QString &photoPath) {
    const int width = thumbnail_store::tileWidth();
    _pool.start([this, photoPath, width] {
        thumbnail_store::lowerThisThreadsPriority();
        _nice.store(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
        timespec start {}, end {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        if (thumbnail_store::make(photoPath, width))
            ++_made;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        _cpuNs += qint64(end.tv_sec - start.tv_sec) * 1'000'000'000 + (end.tv_nsec - start.tv_nsec);
    });
}

void ThumbnailMaker::waitForDone() { _pool.waitForDone(); }
