#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// "~/Documents/quillon": the station's data folder (database, event folders, logs).
QString dataFolder();
// The folder of the app's assets ("app_assets" beside the program, or VELLOWAY_ASSETS_DIR).
QString assetsFolder();
// Bytes free for the user on the disk that holds path (or its nearest existing parent);
// -1 when that cannot be read.
qint64 freeDiskBytes(const QString &path);
// True when path resolves (symbolic links followed) strictly inside the data folder.
bool isInsideDataFolder(const QString &path);

// "<home>/.quillon/photopass", home being HOME, else USERPROFILE, else ".": where the
// photo pass designer copies its pictures and a template import unpacks its images.
// Looked up on every call (not cached) and not created here.
QString photoPassFolder();
// The folder, created with its parents when missing; empty when that fails.
QString ensurePhotoPassFolder();
// The path with symbolic links resolved when it names an existing file strictly inside
// the photo pass folder; empty otherwise. Designs and templates come from files, so their
// picture paths are used only through this.
QString resolveInPhotoPassFolder(const QString &path);

// The path with symbolic links resolved when it names an existing entry strictly inside
// root (also resolved); empty otherwise.
QString resolveInsideFolder(const QString &path, const QString &root);

// Why a folder cannot take copies of an event's photos (its mirror folder), or nothing.
// It must be an absolute path to an existing folder that, with symbolic links resolved,
// lies inside the home folder (not the home folder itself) or on a disk mounted under
// /media, /mnt, /run/media or /srv; never inside a hidden folder (a path component
// starting with "."), where a copied file could become a start-up or configuration file,
// nor in the data folder, where it would land among the station's own files. The texts are
// the web API's answers.
std::optional<QString> mirrorFolderProblem(const QString &path);
// The answer for a folder in none of those places.
QString refusedMirrorFolderText();

// Deletes a folder with everything in it. Only a real folder is deleted: a symbolic link
// at `path` is left as it is, and links inside are removed without following them, so
// nothing outside the folder is touched. A missing folder is nothing to do. Throws
// std::runtime_error naming what could not be removed.
void removeFolderTree(const QString &path);

// A plain file name from outside input (a name in a downloaded configuration, a template):
// not empty, not "." or "..", and without path separators or control characters, so it
// cannot leave the folder it is joined to.
bool isPlainFileName(const QString &name);

// Writes a file whole: through a part file beside it that reaches the disk before it is
// renamed into place, so a failed write leaves nothing at `path` (an earlier file there is
// replaced only by a complete one). Throws std::runtime_error naming the file and the
// system's reason, e.g. "No space left on device".
void writeWholeFile(const QString &path, QByteArrayView bytes);

// Reads a whole regular file of at most maxBytes. Anything else (a folder, a FIFO, a
// device such as /dev/zero, a larger file) is refused without blocking or reading it.
// Throws std::runtime_error with the reason.
QByteArray readRegularFile(const QString &path, qint64 maxBytes);
