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
// at most this long after they were logged (a request log line per request must not cost
// system calls of its own). Error lines are written at once.
constexpr auto kFlushDelay = std::chrono::milliseconds(100);

struct LogState {
    QMutex mutex;
    std::map<int, devlog::Sink> sinks;
    int nextSink = 1;
    bool fileEnabled = true;
    QString filePath;
    QFile file;     // opened at the first line; the path is fixed until it closes
    qint64 fileBytes = 0; // QFile::size() would flush the buffer
    bool dirty = false;

    // Lines for stderr not yet written.
    QByteArray pendingErr;

    std::mutex flushMutex;
    std::condition_variable flushWake;
    bool stopping = false;
    std::thread flusher;

    ~LogState() {
        {
            std::lock_guard lock(flushMutex);
            stopping = true;
        }
        flushWake.notify_all();
        if (flusher.joinable())
            flusher.join();
        QMutexLocker lock(&mutex);
        flushNow();
    }

    // With `mutex` held.
    void flushNow() {
        if (!pendingErr.isEmpty()) {
            std::fwrite(pendingErr.constData(), 1, size_t(pendingErr.size()), stderr);
            pendingErr.clear();
        }
        if (dirty && file.isOpen())
            file.flush();
        dirty = false;
    }

    // With `mutex` held, after a line was buffered.
    void scheduleFlush() {
        if (!flusher.joinable())
            flusher = std::thread([this] { runFlusher(); });
    }

    void runFlusher() {
        std::unique_lock wait(flushMutex);
        while (!stopping) {
            flushWake.wait_for(wait, kFlushDelay);
            QMutexLocker lock(&mutex);
            flushNow();
        }
    }
};

LogState &state() {
    static LogState s;
    return s;
}

QString currentPath(LogState &s) {
    return s.filePath.isEmpty() ? QDir(dataFolder()).filePath(QStringLiteral("logs/velloway.log"))
                                : s.filePath;
}

void rotate(LogState &s, const QString &path) {
    s.file.close(); // flushes
    for (int i = kKeptFiles - 1; i >= 1; --i) {
        const QString from = path + QLatin1Char('.') + QString::number(i);
        const QString to = path + QLatin1Char('.') + QString::number(i + 1);
        QFile::remove(to);
        QFile::rename(from, to);
    }
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
}

void writeFile(LogState &s, const QByteArray &line) {
    if (!s.fileEnabled)
        return;
    if (s.file.isOpen() && s.fileBytes + line.size() > kMaxFileBytes)
        rotate(s, s.file.fileName());
    if (!s.file.isOpen()) {
        const QString path = currentPath(s);
        QDir().mkpath(QFileInfo(path).absolutePath());
        s.file.setFileName(path);
        if (!s.file.open(QIODevice::Append | QIODevice::WriteOnly)) {
            // Logging must never take the app down; stderr still has the line.
            s.fileEnabled = false;
            return;
        }
        s.fileBytes = s.file.size();
    }
    s.file.write(line);
    s.fileBytes += line.size();
    s.dirty = true;
}

void emitLine(const QString &text, bool urgent) {
    auto &s = state();
    const QByteArray body = text.toUtf8();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    std::map<int, devlog::Sink> sinks;
    {
        QMutexLocker lock(&s.mutex);
        QByteArray bytes = clock_now::localTimeText(ms, ' ');
        bytes.reserve(bytes.size() + body.size() + 2);
        bytes.append(' ');
        bytes.append(body);
        bytes.append('\n');
        s.pendingErr.append(bytes);
        writeFile(s, bytes);
        if (urgent)
            s.flushNow();
        else
            s.scheduleFlush();
        if (!s.sinks.empty())
            sinks = s.sinks;
    }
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

void flush() {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.flushNow();
}

void setFileEnabled(bool enabled) {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.flushNow();
    s.fileEnabled = enabled;
    if (!enabled)
        s.file.close();
}

void setFilePath(const QString &path) {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.flushNow();
    s.file.close();
    s.filePath = path;
}

QString clientText(QStringView text, qsizetype maxChars) {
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
    // A character takes at most 4 bytes; one more byte shows whether anything was cut.
    const qsizetype head = std::min(utf8.size(), maxChars * 4 + 1);
    return clientText(QStringView(QString::fromUtf8(utf8.first(head))), maxChars);
}

} // namespace devlog
