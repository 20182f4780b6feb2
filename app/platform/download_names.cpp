#include "platform/download_names.h"

#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Longest file-id prefix of a taken name, in UTF-8 bytes: with the stem, the counter and the
// extension the name stays well inside the 255 bytes a file name may have.
constexpr qsizetype kMaxPrefixBytes = 100;
// How many "<id>_<n>_<name>" forms are tried before a placement gives up.
constexpr int kMaxCounter = 999;

bool startsWith(QByteArrayView head, qsizetype at, QByteArrayView magic) {
    return head.size() >= at + magic.size() && head.sliced(at, magic.size()) == magic;
}

qsizetype utf8Bytes(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The text without control characters, path separators and unpaired surrogates, without
// leading dots, and cut to maxBytes of UTF-8 between two characters.
QString cleanPart(QStringView text, qsizetype maxBytes) {
    QString clean;
    clean.reserve(text.size());
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t codePoint = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text[i + 1]);
            units = 2;
        } else if (c.isSurrogate()) {
            continue;
        }
        const bool dropped = c.category() == QChar::Other_Control || c == u'/' || c == u'\\' ||
                             (clean.isEmpty() && c == u'.');
        if (!dropped) {
            if (bytes + utf8Bytes(codePoint) > maxBytes)
                break;
            bytes += utf8Bytes(codePoint);
            clean.append(text.sliced(i, units));
        }
        i += units - 1;
    }
    return clean;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Moves from to to only when nothing has that name: 0, EEXIST when the name is taken, or
// the error that stopped it.
int moveWithoutReplacing(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without that kind of rename: a second link, which is only ever made
    // under a free name, then the first goes.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

} // namespace

bool isPhotoExtension(QStringView ext) {
    static const char *const kKept[] = {"jpg",  "jpeg", "png", "gif", "webp", "heic",
                                        "heif", "bmp",  "tif", "tiff", "mp4", "mov"};
    for (const char *kept : kKept)
        if (ext.compare(QLatin1String(kept), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString extensionForContent(QByteArrayView head) {
    if (startsWith(head, 0, "\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a"))
        return QStringLiteral("gif");
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP"))
        return QStringLiteral("webp");
    if (startsWith(head, 0, QByteArrayView("II*\0", 4)) || startsWith(head, 0, QByteArrayView("MM\0*", 4)))
        return QStringLiteral("tif");
    if (startsWith(head, 0, "BM"))
        return QStringLiteral("bmp");
    // ISO media files: "ftyp" and the major brand.
    if (startsWith(head, 4, "ftyp") && head.size() >= 12) {
        const QByteArrayView brand = head.sliced(8, 4);
        for (const char *heic : {"heic", "heix", "hevc", "hevx", "heim", "heis"})
            if (brand == QByteArrayView(heic))
                return QStringLiteral("heic");
        if (brand == "mif1" || brand == "msf1" || brand == "heif")
            return QStringLiteral("heif");
        if (brand == "qt  ")
            return QStringLiteral("mov");
        for (const char *mp4 : {"isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1", "M4V "})
            if (brand == QByteArrayView(mp4))
                return QStringLiteral("mp4");
    }
    return {};
}

QString extensionForContentType(QStringView contentType) {
    const qsizetype semicolon = contentType.indexOf(u';');
    const QStringView type = (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed();
    static const std::pair<const char *, const char *> kTypes[] = {
        {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},   {"image/pjpeg", "jpg"}, {"image/png", "png"},
        {"image/gif", "gif"},  {"image/webp", "webp"}, {"image/heic", "heic"}, {"image/heif", "heif"},
        {"image/bmp", "bmp"},  {"image/tiff", "tif"},  {"video/mp4", "mp4"},   {"video/quicktime", "mov"},
    };
    for (const auto &[name, ext] : kTypes)
        if (type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QLatin1String(ext);
    return {};
}

QString downloadFileName(const QString &name, QByteArrayView head, QStringView contentType) {
    QStringView base(name);
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0)
        base = base.sliced(cut + 1);
    // Leading dots go first, so ".jpg" is a stem and not an extension alone.
    const QString whole = cleanPart(base, std::numeric_limits<qsizetype>::max());
    const qsizetype dot = whole.lastIndexOf(u'.');
    const QStringView givenExt = dot < 0 ? QStringView() : QStringView(whole).sliced(dot + 1);
    const QString stem = cleanPart(dot < 0 ? QStringView(whole) : QStringView(whole).first(dot), kMaxDownloadStemBytes);
    if (stem.isEmpty())
        return {};
    QString ext = isPhotoExtension(givenExt) ? givenExt.toString() : extensionForContent(head);
    if (ext.isEmpty())
        ext = extensionForContentType(contentType);
    if (ext.isEmpty())
        ext = QStringLiteral("jpg");
    return stem + u'.' + ext;
}

// ---- DownloadFolder ----

DownloadFolder::DownloadFolder(QString folder) : _folder(std::move(folder)) {}

QString DownloadFolder::place(const QString &file, const QString &name, const QString &fileId) {
    return _placeUnder(file, name, fileId);
}

QString DownloadFolder::copyIn(const QString &file, const QString &name, const QString &fileId) {
    const QString part =
        QDir(_folder).filePath(QStringLiteral(".copy-%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QFile source(file);
    if (!source.copy(part)) {
        QFile::remove(part);
        throw AppError(QStringLiteral("cannot write there: ") + source.errorString());
    }
    try {
        return _placeUnder(part, name, fileId);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

QString DownloadFolder::_placeUnder(const QString &file, const QString &name, const QString &fileId) {
    QString prefix = cleanPart(fileId, kMaxPrefixBytes);
    if (prefix.isEmpty())
        prefix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDir folder(_folder);
    // name, "<id>_<name>", "<id>_2_<name>", "<id>_3_<name>", ...
    auto nameFor = [&](int attempt) {
        if (attempt == 0)
            return name;
        if (attempt == 1)
            return prefix + u'_' + name;
        return prefix + u'_' + QString::number(attempt) + u'_' + name;
    };
    for (int attempt = 0; attempt <= kMaxCounter; ++attempt) {
        const QString candidate = nameFor(attempt);
        if (_given.contains(candidate))
            continue;
        const QString target = folder.filePath(candidate);
        const int error = moveWithoutReplacing(file, target);
        if (error == 0) {
            _given.insert(candidate);
            _unsynced = true;
            return target;
        }
        if (error != EEXIST)
            throw AppError(QStringLiteral("cannot put %1 in place: %2").arg(target, errnoText(error)));
    }
    throw AppError(QStringLiteral("no free name for %1 in %2").arg(name, _folder));
}

void DownloadFolder::sync() {
    if (!_unsynced)
        return;
    const int fd = ::open(QFile::encodeName(_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw AppError(QStringLiteral("cannot open %1: %2").arg(_folder, errnoText(errno)));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; their files are synced all the same.
    if (result != 0 && error != EINVAL && error != ENOTSUP)
        throw AppError(QStringLiteral("cannot write %1 to disk: %2").arg(_folder, errnoText(error)));
    _unsynced = false;
}
