#pragma once

// Thumbnails kept on disk, so the photo grids show photos they never decoded in this run
// at the cost of a small JPEG instead of a 12-megapixel one. A photo in an event folder
// ("<data folder>/<eventcode>/<name>") has its thumbnail in
// "<data folder>/.cache/thumbnails/<eventcode>/<SHA-1 of the photo's path>.jpg": outside
// the event folders the operator opens, one folder per event so the event's thumbnails go
// with it. Each carries the photo's size, modification time and inode when it was made and
// a check of its own picture's bytes (in a JPEG comment), and is used only while the photo
// still has them and the check holds. Written to a temporary file and renamed into place,
// so a crash never leaves a half thumbnail that reads as good; a stale, orphaned or
// damaged file is never shown and costs only its bytes. It is a cache: when the folder
// cannot be written, one log line says so and the grids decode the photos.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <optional>

namespace thumbnail_store {

// The width the photo grids and the kiosk gallery ask their tiles at, in CSS-like pixels.
inline constexpr int kTileWidth = 300;
// Workers that decode for the grids or make thumbnails yield to the app and render threads.
inline constexpr int kWorkerNice = 5;

// "<data folder>/.cache/thumbnails" (hidden: it can never be taken for an event folder).
QString rootFolder();
// The event's thumbnail folder; empty for a code that cannot name a folder.
QString eventFolder(const QString &eventcode);
// Where the thumbnail of the photo at `photoPath` is kept; empty for a photo that does
// not lie in an event folder of the data folder.
QString fileFor(const QString &photoPath);
// The photo's size, modification time and inode now; empty when it is not a regular file.
QByteArray photoStamp(const QString &photoPath);

// The photo decoded upright and fitted into `width` (never enlarged) and, when `height`
// is given, within `height`: a JPEG at the smallest DCT scale that covers it. `upright`
// receives the photo's own upright size. A null image when it cannot be read.
QImage decodePhoto(const QString &photoPath, int width, int height = 0, QSize *upright = nullptr);
// `upright` fitted into `width` (never enlarged) and, when given, within `height`.
QSize fitted(QSize upright, int width, int height);

struct Stored {
    QImage image;
    QSize upright; // the photo's upright size
};
// The thumbnail in `file` when it was made from the photo as `stamp` describes it and
// decodes whole; nothing otherwise.
std::optional<Stored> read(const QString &file, const QByteArray &stamp);
// Keeps `thumbnail` of the photo (as `stamp` found it before it was read) in `file`.
// False when it cannot (logged once per folder).
bool write(const QString &file, const QByteArray &stamp, const QImage &thumbnail, QSize upright);
// The photo's current kept thumbnail. When none is (or a stale or damaged one) and `width`
// is given, the photo decoded `width` pixels wide and kept for next time, returned even when
// it cannot be kept; `kept` says whether a current one is kept afterwards. Nothing for a
// photo outside an event folder or one that cannot be read.
std::optional<Stored> thumbnailOf(const QString &photoPath, int width = 0, bool *kept = nullptr);
// Makes and keeps the photo's thumbnail `width` pixels wide unless a current one is kept;
// true when a current one is kept afterwards.
bool make(const QString &photoPath, int width);

// Removes what is kept for the photo or for the whole event (nothing there is fine).
void removeFor(const QString &photoPath);
void removeEvent(const QString &eventcode);

// The grids' tile width on this screen, in device pixels (what their Images ask for).
int tileWidth();
// Puts the calling thread below the app's priority (once per thread).
void lowerThisThreadsPriority();

} // namespace thumbnail_store

// Makes the thumbnails of arriving photos on one low-priority worker, in arrival order,
// off the app thread: an import or a print never waits for it.
class ThumbnailMaker {
public:
    ThumbnailMaker();
    // Thumbnails not started yet are dropped; the one being made is finished.
    ~ThumbnailMaker();

    void add(const QString &photoPath);
    void waitForDone();

    // What it cost so far (the benchmark prints it).
    int made() const { return _made.load(); }
    double cpuMs() const { return double(_cpuNs.load()) / 1e6; }
    int workerThreads() const { return _pool.maxThreadCount(); }
    // The nice value its worker ran at (0 before it ran).
    int workerNice() const { return _nice.load(); }

private:
    QThreadPool _pool;
    std::atomic<int> _made{0};
    std::atomic<qint64> _cpuNs{0};
    std::atomic<int> _nice{0};
};
