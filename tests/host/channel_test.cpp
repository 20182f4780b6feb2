// The printing channel's dispatch and argument rules, with no scheduler to talk to.
#include "channel_support.h"
#include "support/wait_until.h"
#include "native_print_log.h"
#include "print_job.h"

#include "support/loopback_listener.h"
#include "support/test_support.h"

#include <QImage>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <stdexcept>

using namespace host_testing;
using testing_support::waitUntil;

namespace {

// Points CUPS_SERVER at a socket path in a fresh temporary directory where nothing listens, then
// restores the variable after each test.
class ChannelWithoutCups : public ::testing::Test {
protected:
    void SetUp() override {
        // A scheduler that does not exist: every query must still answer.
        _old = qgetenv("CUPS_SERVER");
        // The socket file is never created, so every connection attempt the channel makes fails.
        qputenv("CUPS_SERVER", (_dir.path() + QStringLiteral("/no-cupsd.sock")).toUtf8());
    }
    void TearDown() override {
        // qgetenv gives a null array when the variable was unset. That tells "unset" apart from
        // "set to empty", so each case is restored as it was.
        if (_old.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", _old);
    }
    QTemporaryDir _dir;
    QByteArray _old;
    // Built with the fixture, before SetUp changes CUPS_SERVER. It is destroyed before _old and
    // _dir because members are destroyed in reverse order, so its waitForIdle runs while the
    // directory still exists.
    ChannelUnderTest under;
};

// The queries, each answered with its neutral value when CUPS cannot tell.
const char *const kQueries[] = {"list", "supportedSizes", "getDpi", "getDefaultConfig", "configure"};

// getDpi must give [0, 0], list and supportedSizes an empty list, and getDefaultConfig and
// configure a null value.
void expectNeutral(const QString &method, const MethodReply &reply) {
    SCOPED_TRACE(method.toStdString());
    EXPECT_TRUE(reply.isSuccess());
    if (method == QLatin1String("getDpi")) {
        EXPECT_EQ(reply.value.toList(), (QVariantList{0, 0}));
    } else if (method == QLatin1String("list") || method == QLatin1String("supportedSizes")) {
        // The type check matters because a null QVariant also converts to an empty list. The
        // answer must be a real empty list.
        EXPECT_EQ(reply.value.typeId(), QMetaType::QVariantList);
        EXPECT_TRUE(reply.value.toList().isEmpty());
    } else {
        EXPECT_TRUE(reply.value.isNull());
    }
}

TEST_F(ChannelWithoutCups, UnknownMethodsAreNotImplemented) {
    // Method names match exactly. "List" differs from "list" only in case, the empty name is
    // tried, and "printImage" is a backend hook name rather than a channel method.
    for (const char *method : {"status", "List", "", "printImage"})
        EXPECT_EQ(under.call(QString::fromLatin1(method)).kind, MethodReply::Kind::NotImplemented) << method;
}

TEST_F(ChannelWithoutCups, QueriesAnswerNeutralValuesWhenCupsIsUnreachable) {
    const QVariantMap args{{QStringLiteral("printerName"), QStringLiteral("Photo")}};
    for (const char *query : kQueries)
        expectNeutral(QString::fromLatin1(query), under.call(QString::fromLatin1(query), args));
}

TEST_F(ChannelWithoutCups, ArgumentsOfTheWrongTypeAreRefused) {
    // Each map carries one value of the wrong type. A printer name is an int, copies is
    // fractional, size is the string "9" rather than a number, copies is 2^40 (past int range),
    // and the configuration is a list instead of bytes. None of them may be coerced.
    const QVariantMap badPrints[] = {
        {{QStringLiteral("printerName"), 5}},
        {{QStringLiteral("imagePath"), QStringLiteral("/x.png")}, {QStringLiteral("copies"), 2.5}},
        {{QStringLiteral("imagePath"), QStringLiteral("/x.png")}, {QStringLiteral("size"), QStringLiteral("9")}},
        {{QStringLiteral("imagePath"), QStringLiteral("/x.png")}, {QStringLiteral("copies"), qlonglong(1) << 40}},
        {{QStringLiteral("configuration"), QVariantList{1, 300}}},
    };
    // Every bad print must be an error with code INVALID_ARGS, not a PRINT_ERROR from a later
    // stage.
    for (const QVariantMap &args : badPrints) {
        const MethodReply reply = under.call(QStringLiteral("print"), args);
        EXPECT_TRUE(reply.isError());
        EXPECT_EQ(reply.code, QStringLiteral("INVALID_ARGS"));
    }
    // Not a map at all.
    EXPECT_EQ(under.call(QStringLiteral("print"), QStringLiteral("photo.png")).code, QStringLiteral("INVALID_ARGS"));
    // A query with a wrong type answers its neutral value.
    EXPECT_EQ(under.call(QStringLiteral("getDpi"), QVariantMap{{QStringLiteral("printerName"), 3}}).value.toList(),
              (QVariantList{0, 0}));
}

TEST_F(ChannelWithoutCups, ImageFailuresComeBeforeThePrinterAndCarryTheirCodes) {
    // A valid 10x10 PNG. It gets past the image checks, so its failure can only come from the
    // scheduler.
    QImage(10, 10, QImage::Format_RGB32).save(_dir.path() + QStringLiteral("/ok.png"));
    QFile junk(_dir.path() + QStringLiteral("/junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    // A real 400x400 PNG cut to its first 120 bytes. It still begins like an image file, unlike
    // junk.png, and expects detail 2 rather than 3.
    QFile truncated(_dir.path() + QStringLiteral("/truncated.png"));
    {
        QImage big(400, 400, QImage::Format_RGB32);
        big.fill(Qt::red);
        big.save(truncated.fileName());
        ASSERT_TRUE(truncated.open(QIODevice::ReadWrite));
        // QFile::resize needs the file open for writing, hence ReadWrite.
        truncated.resize(120);
        truncated.close();
    }
    // Pairs each image path with the integer detail code the print must report.
    const struct {
        QString path;
        int code;
    } cases[] = {
        {QString(), 3},
        {_dir.path() + QStringLiteral("/missing.jpg"), 3},
        {_dir.path(), 3}, // a folder
        {junk.fileName(), 3},
        {truncated.fileName(), 2},
        // A readable image on a scheduler that cannot be reached: the job cannot start.
        {_dir.path() + QStringLiteral("/ok.png"), 9},
    };
    // Every case names a printer, so the detail code alone shows which check failed first.
    for (const auto &c : cases) {
        const MethodReply reply = under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("printerName"), QStringLiteral("Photo")},
                                                                                  {QStringLiteral("imagePath"), c.path}});
        ASSERT_TRUE(reply.isError()) << c.path.toStdString();
        EXPECT_EQ(reply.code, QStringLiteral("PRINT_ERROR"));
        // The message is the same for every failure. Only the details field tells them apart.
        EXPECT_EQ(reply.message, QStringLiteral("An error occurred while printing."));
        EXPECT_EQ(reply.details.toInt(), c.code) << c.path.toStdString();
        // The detail must be an int variant, not a string or a double holding the number.
        EXPECT_EQ(reply.details.typeId(), QMetaType::Int);
    }
}

// A scheduler that takes connections and never answers.
class StalledScheduler {
public:
    // The listening socket has a backlog of 128. Clients can connect but never receive a byte, so
    // each libcups request waits for its own timeout.
    StalledScheduler() {
        // The kernel completes each connection into the backlog; nobody ever reads it.
        const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(128);
        _fd = listener.fd;
        // A negative port is clamped to 0, which the test's ASSERT_NE rejects before anything
        // connects.
        _port = quint16(std::max(0, listener.port));
    }
    ~StalledScheduler() { ::close(_fd); }
    quint16 port() const { return _port; }

private:
    int _fd = -1;
    quint16 _port = 0;
};

// Overrides the fixture's socket path with a TCP address that connects and then stalls. TearDown
// restores the original variable.
TEST_F(ChannelWithoutCups, AStalledSchedulerCostsEachCallABoundedTime) {
    StalledScheduler stalled;
    ASSERT_NE(stalled.port(), 0);
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(stalled.port()));
    const auto previous = host::cupsTimeout();
    // Shortens the libcups timeout to one second for this test. The previous value is kept so it
    // can be put back.
    host::setCupsTimeout(std::chrono::milliseconds(1000));

    QImage(30, 20, QImage::Format_RGB32).save(_dir.path() + QStringLiteral("/ok.png"));
    const QVariantMap nameArg{{QStringLiteral("printerName"), QStringLiteral("Photo")}};
    const struct {
        const char *method;
        QVariantMap arguments;
    } calls[] = {
        {"list", {}},
        {"supportedSizes", nameArg},
        {"getDpi", nameArg},
        {"getDefaultConfig", nameArg},
        {"configure", nameArg},
        {"print", {{QStringLiteral("printerName"), QStringLiteral("Photo")},
                   {QStringLiteral("imagePath"), _dir.path() + QStringLiteral("/ok.png")}}},
    };
    // All at once; each gives up after about a second of silence. Without the bound
    // libcups waits a minute or more, well past this generous limit.
    QMap<QString, MethodReply> replies;
    // Calls invoke directly instead of call so all six requests are in flight together. Each reply
    // is stored under its method name, which the lambda captures as its own string.
    for (const auto &c : calls)
        under.registry.invoke(host::kPrintingChannel, QString::fromLatin1(c.method), c.arguments,
                              [&replies, method = QString::fromLatin1(c.method)](const MethodReply &r) { replies[method] = r; });
    const bool allAnswered = waitUntil([&] { return replies.size() == int(std::size(calls)); });
    // Restored before the ASSERT, so an early return from a failed assertion cannot leave later
    // tests with the one-second timeout.
    host::setCupsTimeout(previous);
    ASSERT_TRUE(allAnswered) << "answered: " << replies.keys().join(QLatin1Char(' ')).toStdString();

    for (const char *query : kQueries)
        expectNeutral(QString::fromLatin1(query), replies.value(QString::fromLatin1(query)));
    EXPECT_EQ(replies[QStringLiteral("print")].code, QStringLiteral("PRINT_ERROR"));
    EXPECT_EQ(replies[QStringLiteral("print")].details.toInt(), 9); // the job cannot start
}

// Every backend hook throws, in three kinds of exception. Each query must still answer neutrally,
// and print must answer PRINT_ERROR with detail 7.
TEST_F(ChannelWithoutCups, AnExceptionInAWorkerBecomesTheNeutralAnswer) {
    QImage(30, 20, QImage::Format_RGB32).save(_dir.path() + QStringLiteral("/ok.png"));
    const QVariantMap nameArg{{QStringLiteral("printerName"), QStringLiteral("Photo")}};
    const std::function<void()> throwers[] = {
        [] { throw std::runtime_error("out of luck"); },
        [] { throw std::bad_alloc(); },
        [] { throw 42; }, // not even a std::exception
    };
    for (const auto &fail : throwers) {
        // A fresh backend per thrower. setBackend replaces the one installed in the previous
        // round.
        host::PrinterBackend backend;
        backend.listPrinters = [fail]() -> QList<host::PrinterEntry> { fail(); return {}; };
        // The return after fail() is never reached. It only gives the lambda the return type the
        // hook needs.
        backend.queryQueue = [fail](const QString &, host::QueueInfo *) { fail(); return host::QueueLookup::Found; };
        backend.printImage = [fail](const host::PrintRequest &) { fail(); return 0; };
        under.channel.setBackend(backend);

        for (const char *query : kQueries)
            expectNeutral(QString::fromLatin1(query), under.call(QString::fromLatin1(query), nameArg));
        const MethodReply print = under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("printerName"), QStringLiteral("Photo")},
                                                                                  {QStringLiteral("imagePath"), _dir.path() + QStringLiteral("/ok.png")}});
        EXPECT_EQ(print.code, QStringLiteral("PRINT_ERROR"));
        EXPECT_EQ(print.details.toInt(), 7);
    }

    // A presenter that throws on the window's thread: the call still answers, with null.
    host::PrinterBackend found;
    // Only queryQueue is set, and it reports any name as found, so configure gets as far as the
    // options presenter.
    found.queryQueue = [](const QString &name, host::QueueInfo *info) {
        info->name = name;
        return host::QueueLookup::Found;
    };
    under.channel.setBackend(found);
    // The presenter throws instead of calling its completion callback, and configure must still
    // answer null.
    under.channel.setOptionsPresenter([](const host::QueueInfo &, const host::DeviceMode &,
                                         std::function<void(std::optional<host::DeviceMode>)>) {
        throw std::runtime_error("no dialog today");
    });
    expectNeutral(QStringLiteral("configure"), under.call(QStringLiteral("configure"), nameArg));
}

TEST_F(ChannelWithoutCups, ShortOrDamagedConfigurationWritesItsConsoleLine) {
    QStringList lines;
    std::mutex mutex;
    // The sink appends under a mutex so lines stays consistent if it is called from another
    // thread.
    const int sink = host::addLogSink([&](const QString &line) {
        std::lock_guard lock(mutex);
        lines.append(line);
    });
    // The image path does not exist, so the print fails. The 20-byte configuration is still parsed
    // and logged as too short.
    under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("imagePath"), QStringLiteral("/nonexistent.png")},
                                                    {QStringLiteral("configuration"), QByteArray(20, 'x')}});
    QByteArray damaged = host::DeviceMode().toBytes();
    // Writes size()+1 into byte 8. The expected line below pairs length 33 with 32 bytes, so byte
    // 8 is the stated length of the default 32-byte vector.
    damaged[8] = char(damaged.size() + 1);
    under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("imagePath"), QStringLiteral("/nonexistent.png")},
                                                    {QStringLiteral("configuration"), damaged}});
    // The sink is removed before lines is read, so nothing more is appended while it is checked.
    host::removeLogSink(sink);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(lines.contains(QStringLiteral("Insufficient data in configuration vector.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Invalid configuration vector ignored: length 33 does not match the 32 bytes given.")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // A rejected configuration is logged as a NULL caller setting.
    EXPECT_TRUE(lines.contains(QStringLiteral("[NATIVE PRINT] Caller DEVMODE: NULL")));
}

} // namespace
