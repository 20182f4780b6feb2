#include "platform/log.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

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
// File lines are written through a buffer: the flusher thread hands them to the system at
// most this long after they were logged (a request log line per request must not cost a
// system call each).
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

    // Local time of the current second, "yyyy-MM-dd HH:mm:ss.", rebuilt once a second.
    std::time_t stampSecond = -1;
    char stampPrefix[32] = {};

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
        if (file.isOpen())
            file.flush();
    }

    // Called with `mutex` held after a file write.
    void scheduleFlush() {
        dirty = true;
        if (!flusher.joinable())
            flusher = std::thread([this] { runFlusher(); });
    }

    void runFlusher() {
        std::unique_lock wait(flushMutex);
        while (!stopping) {
            flushWake.wait_for(wait, kFlushDelay);
            QMutexLocker lock(&mutex);
            if (dirty && file.isOpen())
                file.flush();
            dirty = false;
        }
    }
};

LogState &state() {
    static LogState s;
    return s;
}

// "yyyy-MM-dd HH:mm:ss.zzz " in local time.
QByteArray timestamp(LogState &s) {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t second = std::time_t(ms / 1000);
    if (second != s.stampSecond) {
        std::tm local{};
        localtime_r(&second, &local);
        std::strftime(s.stampPrefix, sizeof s.stampPrefix, "%Y-%m-%d %H:%M:%S.", &local);
        s.stampSecond = second;
    }
    char out[48];
    const int n = std::snprintf(out, sizeof out, "%s%03d ", s.stampPrefix, int(ms % 1000));
    return QByteArray(out, n);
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
    s.scheduleFlush();
}

void emitLine(const QString &text) {
    auto &s = state();
    const QByteArray body = text.toUtf8();
    std::map<int, devlog::Sink> sinks;
    {
        QMutexLocker lock(&s.mutex);
        QByteArray bytes = timestamp(s);
        bytes.reserve(bytes.size() + body.size() + 1);
        bytes.append(body);
        bytes.append('\n');
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        writeFile(s, bytes);
        if (!s.sinks.empty())
            sinks = s.sinks;
    }
    for (auto &[id, sink] : sinks)
        sink(text);
}

} // namespace

void devLog(const QString &line) { emitLine(line); }

void devLogError(const QString &logName, const QString &message, const QString &error) {
    QString line = QLatin1Char('[') + logName + QStringLiteral("] ") + message;
    if (!error.isEmpty())
        line += QStringLiteral(": ") + error;
    emitLine(line);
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

void setFileEnabled(bool enabled) {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.fileEnabled = enabled;
    if (!enabled)
        s.file.close();
}

void setFilePath(const QString &path) {
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.file.close();
    s.filePath = path;
}

} // namespace devlog
