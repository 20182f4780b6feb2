// The printing channel's dispatch and argument rules, with no scheduler to talk to.
#include "channel_support.h"
#include "native_print_log.h"
#include "print_job.h"

#include "support/test_support.h"

#include <QImage>
#include <QTemporaryDir>

using namespace host_testing;

namespace {

class ChannelWithoutCups : public ::testing::Test {
protected:
    void SetUp() override {
        // A scheduler that does not exist: every query must still answer.
        _old = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", (_dir.path() + QStringLiteral("/no-cupsd.sock")).toUtf8());
    }
    void TearDown() override {
        if (_old.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", _old);
    }
    QTemporaryDir _dir;
    QByteArray _old;
    ChannelUnderTest under;
};

TEST_F(ChannelWithoutCups, UnknownMethodsAreNotImplemented) {
    for (const char *method : {"status", "List", "", "printImage"})
        EXPECT_EQ(under.call(QString::fromLatin1(method)).kind, MethodReply::Kind::NotImplemented) << method;
}

TEST_F(ChannelWithoutCups, QueriesAnswerNeutralValuesWhenCupsIsUnreachable) {
    const QVariantMap args{{QStringLiteral("printerName"), QStringLiteral("Photo")}};
    EXPECT_EQ(under.call(QStringLiteral("list")).value.toList(), QVariantList{});
    EXPECT_EQ(under.call(QStringLiteral("supportedSizes"), args).value.toList(), QVariantList{});
    EXPECT_EQ(under.call(QStringLiteral("getDpi"), args).value.toList(), (QVariantList{0, 0}));
    const MethodReply config = under.call(QStringLiteral("getDefaultConfig"), args);
    EXPECT_TRUE(config.isSuccess());
    EXPECT_TRUE(config.value.isNull());
    const MethodReply configure = under.call(QStringLiteral("configure"), args);
    EXPECT_TRUE(configure.isSuccess());
    EXPECT_TRUE(configure.value.isNull());
}

TEST_F(ChannelWithoutCups, ArgumentsOfTheWrongTypeAreRefused) {
    const QVariantMap badPrints[] = {
        {{QStringLiteral("printerName"), 5}},
        {{QStringLiteral("imagePath"), QStringLiteral("/x.png")}, {QStringLiteral("copies"), 2.5}},
        {{QStringLiteral("imagePath"), QStringLiteral("/x.png")}, {QStringLiteral("size"), QStringLiteral("9")}},
        {{QStringLiteral("imagePath"), QStringLiteral("/x.png")}, {QStringLiteral("copies"), qlonglong(1) << 40}},
        {{QStringLiteral("configuration"), QVariantList{1, 300}}},
    };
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
    QImage(10, 10, QImage::Format_RGB32).save(_dir.path() + QStringLiteral("/ok.png"));
    QFile junk(_dir.path() + QStringLiteral("/junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    QFile truncated(_dir.path() + QStringLiteral("/truncated.png"));
    {
        QImage big(400, 400, QImage::Format_RGB32);
        big.fill(Qt::red);
        big.save(truncated.fileName());
        ASSERT_TRUE(truncated.open(QIODevice::ReadWrite));
        truncated.resize(120);
        truncated.close();
    }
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
    for (const auto &c : cases) {
        const MethodReply reply = under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("printerName"), QStringLiteral("Photo")},
                                                                                  {QStringLiteral("imagePath"), c.path}});
        ASSERT_TRUE(reply.isError()) << c.path.toStdString();
        EXPECT_EQ(reply.code, QStringLiteral("PRINT_ERROR"));
        EXPECT_EQ(reply.message, QStringLiteral("An error occurred while printing."));
        EXPECT_EQ(reply.details.toInt(), c.code) << c.path.toStdString();
        EXPECT_EQ(reply.details.typeId(), QMetaType::Int);
    }
}

TEST_F(ChannelWithoutCups, ShortOrDamagedConfigurationWritesItsConsoleLine) {
    QStringList lines;
    std::mutex mutex;
    const int sink = host::addLogSink([&](const QString &line) {
        std::lock_guard lock(mutex);
        lines.append(line);
    });
    under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("imagePath"), QStringLiteral("/nonexistent.png")},
                                                    {QStringLiteral("configuration"), QByteArray(20, 'x')}});
    QByteArray damaged = host::DeviceMode().toBytes();
    damaged[8] = char(damaged.size() + 1);
    under.call(QStringLiteral("print"), QVariantMap{{QStringLiteral("imagePath"), QStringLiteral("/nonexistent.png")},
                                                    {QStringLiteral("configuration"), damaged}});
    host::removeLogSink(sink);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(lines.contains(QStringLiteral("Insufficient data in configuration vector.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Invalid configuration vector ignored: length 33 does not match the 32 bytes given.")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("[NATIVE PRINT] Caller DEVMODE: NULL")));
}

} // namespace
