#pragma once

// File names for photos that come from outside (the cloud, capture devices, badge queues),
// and putting such files into a folder without ever replacing one that is there.
//
//   const QString name = downloadFileName(QStringLiteral("../.bashrc"), head, "text/plain");
//   // "bashrc.jpg": a name from outside never hides a file, never leaves the folder and
//   // never takes an extension that a desktop or shell would act on.
//   DownloadFolder folder(eventFolder);        // one per batch of downloads
//   const QString path = folder.place(partFile, name, fileId);
//   // "<folder>/bashrc.jpg", or "<folder>/<fileId>_bashrc.jpg" when that name is taken.

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>

// How many bytes of a file's beginning the content checks below look at.
inline constexpr qsizetype kContentHeadBytes = 32;
// Longest stem (the name without its extension) a download keeps, in UTF-8 bytes.
inline constexpr qsizetype kMaxDownloadStemBytes = 120;

// Whether ext (without the dot, any case) is one of the photo and video extensions a
// downloaded name may keep: jpg, jpeg, png, gif, webp, heic, heif, bmp, tif, tiff, mp4, mov.
bool isPhotoExtension(QStringView ext);
// The extension of the photo or video kind that a file's first bytes show ("jpg", "png",
// "gif", "webp", "bmp", "tif", "heic", "heif", "mp4", "mov"), or empty.
QString extensionForContent(QByteArrayView head);
// The extension of a photo or video content type ("image/jpeg" -> "jpg"; parameters after
// ";" are ignored), or empty for any other type.
QString extensionForContentType(QStringView contentType);

// The file name a download takes: its base name (after the last "/" or "\"), without
// control characters and leading dots, its stem cut to 120 UTF-8 bytes at a character
// boundary, and its extension kept only when it is a photo or video extension; otherwise the
// extension follows the content (its first bytes, then its content type; "jpg" when neither
// tells). Empty when no stem is left ("", ".", "..").
QString downloadFileName(const QString &name, QByteArrayView head = {}, QStringView contentType = {});

// A folder that takes downloaded files, one batch at a time. A file never replaces anything
// in the folder: a taken name (an existing file, link or folder, or a name given out earlier
// by this batch) passes to "<id>_<name>", then "<id>_2_<name>", "<id>_3_<name>" ..., where id
// is the photo's file id made fit for a name.
class DownloadFolder {
public:
    explicit DownloadFolder(QString folder);

    const QString &path() const { return _folder; }

    // Moves a finished file (in the same file system) into the folder; returns its new path.
    // Throws AppError when it cannot be put there (the file then stays where it was).
    QString place(const QString &file, const QString &name, const QString &fileId);
    // Copies a file into the folder through a part file; returns the copy's path. Throws
    // AppError (no part file is left behind).
    QString copyIn(const QString &file, const QString &name, const QString &fileId);
    // Writes the folder's entries for the files placed since the last call to disk (the
    // files' own bytes are the writer's to flush), so a record committed after it never
    // names a file that a power cut took away. Throws AppError when the disk refuses.
    void sync();

private:
    QString _placeUnder(const QString &file, const QString &name, const QString &fileId);

    QString _folder;
    QSet<QString> _given; // names this batch put here
    bool _unsynced = false;
};
