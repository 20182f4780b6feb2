#include "platform/log.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;
constexpr int kKeptFiles = 3;

struct LogState {
    QMutex mutex;
    std::map<int, devlog::Sink> sinks;
    int nextSink = 1;
    bool fileEnabled = true;
    QString filePath;
    QFile file;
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
    s.file.close();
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
    const QString path = currentPath(s);
    if (s.file.isOpen() && s.file.fileName() != path)
        s.file.close();
    if (s.file.isOpen() && s.file.size() + line.size() > kMaxFileBytes)
        rotate(s, path);
    if (!s.file.isOpen()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        s.file.setFileName(path);
        if (!s.file.open(QIODevice::Append | QIODevice::WriteOnly)) {
            // Logging must never take the app down; stderr still has the line.
            s.fileEnabled = false;
            return;
        }
    }
    s.file.write(line);
    s.file.flush();
}

void emitLine(const QString &text) {
    auto &s = state();
    const QString stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + text;
    const QByteArray bytes = stamped.toUtf8() + '\n';
    std::map<int, devlog::Sink> sinks;
    {
        QMutexLocker lock(&s.mutex);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        writeFile(s, bytes);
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
