#include "platform/log.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

using namespace testing_support;

TEST(DevLog, ErrorLinesCarryTheirLogNameAndReachTheFile) {
    TempHome home;
    const QString path = home.path() + QStringLiteral("/log/velloway.log");
    devlog::setFilePath(path);
    devlog::setFileEnabled(true);
    LogCapture capture;
    devLog(QStringLiteral("[print] Sent 1 photos to printer"));
    devLogError(QStringLiteral("print_controller@print"), QStringLiteral("Print failed"),
                QStringLiteral("no printer"));
    devlog::setFileEnabled(false);
    devlog::setFilePath({});

    EXPECT_EQ(capture.lines(),
              (QStringList{QStringLiteral("[print] Sent 1 photos to printer"),
                           QStringLiteral("[print_controller@print] Print failed: no printer")}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[print] Sent 1 photos to printer"));
    EXPECT_TRUE(text.contains("[print_controller@print] Print failed: no printer"));
}
