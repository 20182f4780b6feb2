#include "native_print_log.h"

#include <QMap>

#include <cstdio>
#include <mutex>

namespace host {

namespace {
std::mutex logMutex;
QMap<int, std::function<void(const QString &)>> &sinks() {
    static QMap<int, std::function<void(const QString &)>> map;
    return map;
}
int nextSinkId = 1;

void writeLine(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(logMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (const auto &sink : std::as_const(sinks()))
        sink(line);
}
} // namespace

void nativePrintLog(const QString &text) { writeLine(QStringLiteral("[NATIVE PRINT] ") + text); }

void consoleLine(const QString &text) { writeLine(text); }

int addLogSink(std::function<void(const QString &line)> sink) {
    std::lock_guard lock(logMutex);
    const int id = nextSinkId++;
    sinks().insert(id, std::move(sink));
    return id;
}

void removeLogSink(int id) {
    std::lock_guard lock(logMutex);
    sinks().remove(id);
}

} // namespace host
