#include "services/crash_log.h"

#include "platform/clock.h"
#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash_log {

namespace {

struct FatalSignal {
    int number;
    const char *name;
    struct sigaction previous;
};

FatalSignal fatalSignals[] = {
    {SIGSEGV, "SIGSEGV", {}}, {SIGBUS, "SIGBUS", {}}, {SIGFPE, "SIGFPE", {}},
    {SIGILL, "SIGILL", {}},   {SIGABRT, "SIGABRT", {}},
};

// What the fatal-signal handler reads, made ready before any crash: it allocates nothing
// and takes no lock.
char signalFolder[4096];
// Set by the first crash that writes its log: the abort that follows a qFatal or a
// terminate raises SIGABRT, which is the same crash and writes nothing more.
std::atomic<bool> crashWritten{false};

struct State {
    QMutex mutex;
    QString folder;
    bool installed = false;
    std::terminate_handler previousTerminate = nullptr;
    QtMessageHandler previousMessages = nullptr;
    // A handler someone installed before us gets every message as it did; only Qt's own
    // output (stderr) gives way to the developer log.
    bool passMessagesOn = false;
    // When each warning text was last logged (app clock, ms).
    QHash<QString, qint64> warningsLogged;
};

State &state() {
    static State s;
    return s;
}

QString folderNow() {
    QMutexLocker lock(&state().mutex);
    return state().folder;
}

// ---- the fatal-signal handler's own writing (async-signal-safe calls only) ----

char *append(char *out, const char *end, const char *text) {
    while (*text && out < end)
        *out++ = *text++;
    return out;
}

char *appendNumber(char *out, const char *end, unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0 && out < end)
        *out++ = digits[--n];
    return out;
}

void writeSignalLog(int number, const char *name) {
    if (signalFolder[0] == '\0')
        return;
    mkdir(signalFolder, 0755);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long ms = (unsigned long long)now.tv_sec * 1000ULL + (unsigned long long)now.tv_nsec / 1000000ULL;
    char text[128];
    char *t = append(text, text + sizeof text - 1, "Fatal signal ");
    t = appendNumber(t, text + sizeof text - 1, (unsigned long long)number);
    t = append(t, text + sizeof text - 1, " (");
    t = append(t, text + sizeof text - 1, name);
    t = append(t, text + sizeof text - 1, ")\n");
    for (unsigned n = 1; n < 1000; ++n) {
        char path[sizeof signalFolder + 64];
        const char *end = path + sizeof path - 1;
        char *p = append(path, end, signalFolder);
        p = append(p, end, "/crash-log-");
        p = appendNumber(p, end, ms);
        if (n > 1) {
            p = append(p, end, "-");
            p = appendNumber(p, end, n);
        }
        p = append(p, end, ".txt");
        *p = '\0';
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return;
        }
        [[maybe_unused]] const ssize_t written = ::write(fd, text, size_t(t - text));
        close(fd);
        return;
    }
}

void onFatalSignal(int number, siginfo_t *info, void *) {
    for (FatalSignal &fatal : fatalSignals) {
        if (fatal.number != number)
            continue;
        if (!crashWritten.exchange(true))
            writeSignalLog(number, fatal.name);
        // What was there before takes the signal again: the default ends the program; a
        // handler of its own (a sanitizer's report) runs as it would have.
        sigaction(number, &fatal.previous, nullptr);
        break;
    }
    // A fault comes again as the instruction runs again, with its own address; a signal
    // that was sent is sent again.
    if (!info || info->si_code <= 0)
        raise(number);
}

void setSignalFolder(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    const size_t length = std::min(size_t(path.size()), sizeof signalFolder - 1);
    std::memcpy(signalFolder, path.constData(), length);
    signalFolder[length] = '\0';
}

// ---- terminate and Qt messages ----

[[noreturn]] void onTerminate() {
    QString details = QStringLiteral("std::terminate called");
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            details = QStringLiteral("Uncaught exception (%1): %2")
                          .arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
        } catch (...) {
            details = QStringLiteral("Uncaught exception of an unknown type");
        }
    }
    if (!crashWritten.exchange(true))
        write(folderNow(), details);
    std::terminate_handler previous;
    {
        QMutexLocker lock(&state().mutex);
        previous = state().previousTerminate;
    }
    if (previous)
        previous();
    std::abort();
}

// True when this warning text was not logged within the last interval.
bool warningDue(const QString &text) {
    State &s = state();
    const qint64 now = clock_now::nowMs();
    QMutexLocker lock(&s.mutex);
    const auto found = s.warningsLogged.constFind(text);
    if (found != s.warningsLogged.cend() && now >= *found && now - *found < kWarningIntervalMs)
        return false;
    // Texts seen long ago make room; a flood of distinct texts starts the count again.
    constexpr qsizetype kRemembered = 1000;
    if (s.warningsLogged.size() >= kRemembered) {
        s.warningsLogged.removeIf([now](const auto &entry) { return now - entry.value() >= kWarningIntervalMs; });
        if (s.warningsLogged.size() >= kRemembered)
            s.warningsLogged.clear();
    }
    s.warningsLogged.insert(text, now);
    return true;
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    QtMessageHandler previous;
    bool passOn;
    {
        QMutexLocker lock(&state().mutex);
        previous = state().previousMessages;
        passOn = state().passMessagesOn;
    }
    if (type == QtFatalMsg) {
        QString details = QStringLiteral("Fatal: ") + message;
        if (context.file)
            details += QStringLiteral("\n  at %1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
        if (context.function)
            details += QStringLiteral("\n  in %1").arg(QString::fromUtf8(context.function));
        if (!crashWritten.exchange(true))
            write(folderNow(), details);
    } else if (!passOn && (type == QtWarningMsg || type == QtCriticalMsg)) {
        if (warningDue(message))
            devLog(QStringLiteral("[qt] ") + message);
        return;
    }
    if (previous) {
        previous(type, context, message);
    } else {
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

// Qt's own output: what qInstallMessageHandler answers for "no handler installed".
QtMessageHandler qtOwnOutput() {
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    return qInstallMessageHandler(current);
}

} // namespace

QString write(const QString &folder, const QString &details) {
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QDir dir(folder);
    for (int n = 1; n < 1000; ++n) {
        const QString name = QStringLiteral("crash-log-") + stamp +
                             (n == 1 ? QString() : QStringLiteral("-") + QString::number(n)) + QStringLiteral(".txt");
        QFile file(dir.filePath(name));
        // NewOnly: two errors in one millisecond each keep their own file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        file.write(details.toUtf8());
        file.write("\n");
        return file.fileName();
    }
    return {};
}

void install(const QString &folder) {
    QMutexLocker lock(&state().mutex);
    State &s = state();
    s.folder = folder;
    setSignalFolder(folder);
    if (s.installed)
        return;
    s.installed = true;
    s.previousTerminate = std::set_terminate(onTerminate);
    for (FatalSignal &fatal : fatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(fatal.number, &action, &fatal.previous);
    }
    lock.unlock(); // installing may log through the current handler
    const QtMessageHandler own = qtOwnOutput();
    const QtMessageHandler previous = qInstallMessageHandler(onMessage);
    lock.relock();
    s.previousMessages = previous;
    s.passMessagesOn = previous != own;
}

void uninstall() {
    QMutexLocker lock(&state().mutex);
    State &s = state();
    if (!s.installed)
        return;
    s.installed = false;
    std::set_terminate(s.previousTerminate);
    for (FatalSignal &fatal : fatalSignals)
        sigaction(fatal.number, &fatal.previous, nullptr);
    const QtMessageHandler previous = s.previousMessages;
    lock.unlock();
    qInstallMessageHandler(previous);
}

bool isInstalled() {
    QMutexLocker lock(&state().mutex);
    return state().installed;
}

} // namespace crash_log
