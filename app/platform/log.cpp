#include "platform/log.h"

#include "platform/clock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;
constexpr int kKeptFiles = 3;
// Lines are written through a buffer: the flusher thread hands them to stderr and the file
// at most this long after they were logged, so a request log line per request costs an
// append to memory and no system call on the thread that logs it. Error lines are written
// at once.
constexpr auto kFlushDelay = std::chrono::milliseconds(100);
// A busy log is written out in batches of about this size instead: the flusher's turn is
// time the web server's thread does not run when they share a core, and a short turn
// delays a request by a fraction of a millisecond, not by milliseconds.
constexpr qsizetype kFlushBytes = 64 * 1024;
// The two batch buffers keep their memory between turns (no allocation, no fresh pages for
// the thread that logs after each turn) unless a burst left one larger than this.
constexpr qsizetype kKeptBufferBytes = 1024 * 1024;

struct LogState {
    // Guards the buffered lines, the sinks and the file settings; never held while writing.
    QMutex mutex;
    std::map<int, devlog::Sink> sinks;
    int nextSink = 1;
    bool fileEnabled = true;
    QString filePath;
    // Lines not yet written out, for stderr and (while fileEnabled) the file.
    QByteArray pending;
    bool pendingToFile = true;

    // Held while writing out; taken before `mutex`, so lines go out in the order logged.
    std::mutex ioMutex;
    QByteArray writing; // with ioMutex: the batch being written, then empty for the next swap
    QFile file;           // opened at the first line; the path is fixed until it closes
    qint64 fileBytes = 0; // QFile::size() would flush the buffer

    std::mutex flushMutex; // never held while writing out
    std::condition_variable flushWake;
    bool stopping = false;
    bool batchFull = false;
    std::thread flusher;

    ~LogState() {
        {
            std::lock_guard lock(flushMutex);
            stopping = true;
        }
        flushWake.notify_all();
        if (flusher.joinable())
            flusher.join();
        flush();
    }

    // Writes out what is buffered; from any thread, without `mutex` held.
    void flush() {
        std::lock_guard io(ioMutex);
        flushLocked();
    }

    // With ioMutex held.
    void flushLocked() {
        QByteArray &lines = writing;
        bool toFile = false;
        {
            QMutexLocker lock(&mutex);
            lines.swap(pending);
            toFile = pendingToFile && fileEnabled;
        }
        if (lines.isEmpty())
            return;
        std::fwrite(lines.constData(), 1, size_t(lines.size()), stderr);
        std::fflush(stderr);
        if (toFile)
            writeFile(lines);
        if (lines.capacity() > kKeptBufferBytes)
            lines = QByteArray();
        else
            lines.resize(0); // keeps the memory
    }

    // With ioMutex held: whole lines, rotating before a line that would take the file past
    // its limit.
    void writeFile(QByteArrayView lines) {
        bool rotated = false; // at most once before each line
        while (!lines.isEmpty()) {
            if (!file.isOpen() && !openFile())
                return;
            // The longest run of whole lines that fits; a line alone past the limit goes
            // into a fresh file as it is.
            qsizetype take = 0;
            bool rotateFirst = false;
            while (take < lines.size()) {
                const qsizetype end = lines.indexOf('\n', take);
                const qsizetype next = end < 0 ? lines.size() : end + 1;
                if (fileBytes + next > kMaxFileBytes && (take > 0 || (fileBytes > 0 && !rotated))) {
                    rotateFirst = take == 0;
                    break;
                }
                take = next;
            }
            if (rotateFirst) {
                rotate();
                rotated = true;
                continue;
            }
            file.write(lines.constData(), take);
            fileBytes += take;
            lines = lines.sliced(take);
            rotated = false;
        }
        file.flush();
    }

    bool openFile() {
        QString path;
        {
            QMutexLocker lock(&mutex);
            path = filePath;
        }
        if (path.isEmpty())
            path = QDir(dataFolder()).filePath(QStringLiteral("logs/velloway.log"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        file.setFileName(path);
        if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) {
            // Logging must never take the app down; stderr still has the lines.
            QMutexLocker lock(&mutex);
            fileEnabled = false;
            return false;
        }
        fileBytes = file.size();
        return true;
    }

    void rotate() {
        const QString path = file.fileName();
        file.close(); // flushes
        fileBytes = 0;
        for (int i = kKeptFiles - 1; i >= 1; --i) {
            const QString from = path + QLatin1Char('.') + QString::number(i);
            const QString to = path + QLatin1Char('.') + QString::number(i + 1);
            QFile::remove(to);
            QFile::rename(from, to);
        }
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }

    // With `mutex` held, after a line was buffered.
    void scheduleFlush() {
        if (!flusher.joinable())
            flusher = std::thread([this] { runFlusher(); });
    }

    void runFlusher() {
        std::unique_lock wait(flushMutex);
        while (!stopping) {
            flushWake.wait_for(wait, kFlushDelay, [this] { return stopping || batchFull; });
            batchFull = false;
            wait.unlock();
            flush();
            wait.lock();
        }
    }

    // Without `mutex` held: a full batch goes out now rather than at the next turn.
    void wakeFlusher() {
        {
            std::lock_guard lock(flushMutex);
            batchFull = true;
        }
        flushWake.notify_one();
    }

    // Changes where lines go: what was logged before goes out under the old settings.
    template <typename F>
    void reconfigure(F change) {
        std::lock_guard io(ioMutex);
        flushLocked();
        QMutexLocker lock(&mutex);
        change();
    }
};

LogState &state() {
    static LogState s;
    return s;
}

// One line: "<local time> <text>\n" into the buffer; sinks get text as it is.
void emitLine(const QString &text, bool urgent) {
    const QByteArray body = text.toUtf8();
    auto &s = state();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    std::map<int, devlog::Sink> sinks;
    bool batchFull = false;
    {
        QMutexLocker lock(&s.mutex);
        if (s.pending.isEmpty())
            s.pendingToFile = s.fileEnabled;
        const qsizetype before = s.pending.size();
        s.pending.append(clock_now::localTimeText(ms, ' '));
        s.pending.append(' ');
        s.pending.append(body);
        s.pending.append('\n');
        if (!urgent)
            s.scheduleFlush();
        // Once per batch: the lines after it find the flag already set.
        batchFull = !urgent && before < kFlushBytes && s.pending.size() >= kFlushBytes;
        if (!s.sinks.empty())
            sinks = s.sinks;
    }
    if (urgent)
        s.flush();
    else if (batchFull)
        s.wakeFlusher();
    for (auto &[id, sink] : sinks)
        sink(text);
}

} // namespace

void devLog(const QString &line) { emitLine(line, false); }

void devLogError(const QString &logName, const QString &message, const QString &error) {
    QString line = QLatin1Char('[') + logName + QStringLiteral("] ") + message;
    if (!error.isEmpty())
        line += QStringLiteral(": ") + error;
    emitLine(line, true);
}

void devLogError(const QString &logName, const QString &message, const std::exception &error) {
    devLogError(logName, message, QString::fromUtf8(error.what()));
}

namespace devlog {

int addSink(Sink sink) {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    const int id = s.nextSink++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void removeSink(int id) {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.sinks.erase(id);
}

void flush() { state().flush(); }

void setFileEnabled(bool enabled) {
    auto &s = state();
    s.reconfigure([&] {
        s.fileEnabled = enabled;
        if (!enabled)
            s.file.close();
    });
}

void setFilePath(const QString &path) {
    auto &s = state();
    s.reconfigure([&] {
        s.file.close();
        s.filePath = path;
    });
}

namespace {
uint codeOf(QChar c) { return c.unicode(); }
uint codeOf(char c) { return uchar(c); }

// Printable ASCII within the limit is logged as it is (most paths, names and addresses).
template <typename Text>
bool plainAscii(Text text, qsizetype maxChars) {
    if (text.size() > maxChars)
        return false;
    for (const auto c : text)
        if (codeOf(c) < 0x20 || codeOf(c) > 0x7e)
            return false;
    return true;
}
} // namespace

QString clientText(QStringView text, qsizetype maxChars) {
    if (plainAscii(text, maxChars))
        return text.toString();
    QString out;
    out.reserve(std::min(text.size(), maxChars) + 8);
    auto hex = [](uint value, int width) { return QString::number(value, 16).rightJustified(width, QLatin1Char('0')); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        QString piece;
        if (c == QLatin1Char('\n'))
            piece = QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            piece = QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            piece = QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            piece = c.unicode() < 0x100 ? QStringLiteral("\\x") + hex(c.unicode(), 2)
                                        : QStringLiteral("\\u") + hex(c.unicode(), 4);
        else
            piece = c;
        // the marker takes the last place; an escape is never split
        const bool last = i + 1 == text.size();
        if (out.size() + piece.size() > maxChars - (last ? 0 : 1)) {
            out += QChar(0x2026);
            return out;
        }
        out += piece;
    }
    return out;
}

QString clientText(QByteArrayView utf8, qsizetype maxChars) {
    if (plainAscii(utf8, maxChars))
        return QString::fromLatin1(utf8);
    // A character takes at most 4 bytes; one more byte shows whether anything was cut.
    const qsizetype head = std::min(utf8.size(), maxChars * 4 + 1);
    return clientText(QStringView(QString::fromUtf8(utf8.first(head))), maxChars);
}

} // namespace devlog
