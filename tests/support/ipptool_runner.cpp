/*
 * Runs ipptool as a child process against a printer URI and turns its report into one IpptoolCheck
 * per test, with name, status code and errors. The plist report (-X) is read by a small recursive
 * reader into QVariant maps and lists. The text report (-t) is parsed line by line with regular
 * expressions. Both paths drop errors matching kByDesign unless ipptool asked in 1.1. runIpptool
 * blocks on the coroutine, and expectIpptoolPasses turns the checks into gtest expectations.
 */
#include "support/ipptool_runner.h"

#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QVariant>
#include <QXmlStreamReader>

#include <QCoro/QCoroProcess>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

// Substrings of ipptool complaints that are left out of every check when it asks in 2.0.
const char *const kByDesign[] = {
    "Bad version 1.1 in response - expected 2.0",
};

// Reads the element the reader stands on. In a dict, keys and values alternate and each value goes
// under the last key read, so a value before any key lands under an empty key. Booleans become
// bools; any other element becomes its text, with nested text included.
QVariant readPlistValue(QXmlStreamReader &xml) {
    const QString tag = xml.name().toString();
    if (tag == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("key"))
                key = xml.readElementText();
            else
                map.insert(key, readPlistValue(xml));
        }
        return map;
    }
    if (tag == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement())
            list.append(readPlistValue(xml));
        return list;
    }
    if (tag == QLatin1String("true") || tag == QLatin1String("false")) {
        xml.skipCurrentElement();
        return tag == QLatin1String("true");
    }
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

bool byDesign(const QString &error, IpptoolVersion version) {
    if (version == IpptoolVersion::v1_1)
        return false;
    for (const char *d : kByDesign)
        if (error.contains(QLatin1String(d)))
            return true;
    return false;
}

// A four-space line ending in [PASS], [FAIL] or [SKIP] opens a check. Eight-space lines after it
// belong to that check: status-code sets its status, a by-design line sets leftOut, RECEIVED lines
// are dropped, and the rest become errors. Lines before the first check are ignored.
std::vector<IpptoolCheck> parseTextReport(const QByteArray &output, IpptoolVersion version) {
    static const QRegularExpression testLine(QStringLiteral("^    (.*\\S)\\s+\\[(PASS|FAIL|SKIP)\\]$"));
    static const QRegularExpression statusLine(QStringLiteral("^        status-code = (\\S+)"));
    std::vector<IpptoolCheck> checks;
    // A check ipptool marked FAIL fails here too, unless all it said is left out on purpose
    // (a passing check prints no details at all).
    bool failed = false;
    bool leftOut = false;
    // Example: "    Get-Jobs [FAIL]" followed by nothing gets the error "marked FAIL". Followed
    // only by the by-design line, it keeps no errors.
    const auto close = [&] {
        if (!checks.empty() && failed && !leftOut && checks.back().errors.isEmpty())
            checks.back().errors << QStringLiteral("marked FAIL");
    };
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        if (const auto m = testLine.match(line); m.hasMatch()) {
            close();
            checks.push_back({m.captured(1), {}, {}});
            failed = m.captured(2) == QLatin1String("FAIL");
            leftOut = false;
        } else if (!checks.empty() && line.startsWith(QLatin1String("        "))) {
            if (const auto st = statusLine.match(line); st.hasMatch())
                checks.back().status = st.captured(1);
            else if (byDesign(line, version))
                leftOut = true;
            else if (!line.trimmed().startsWith(QLatin1String("RECEIVED:")))
                checks.back().errors << line.trimmed();
        }
    }
    // The last check has no later test line to close it.
    close();
    return checks;
}

QString testFile(const QString &name) {
    if (name.contains(QLatin1Char('/')))
        return sourcePath(name);
    return name.startsWith(QLatin1String("velloway-")) ? sourcePath("tests/ipp/ipptool/" + name)
                                                        : QStringLiteral("/usr/share/cups/ipptool/") + name;
}

} // namespace

QCoro::Task<std::vector<IpptoolCheck>> runIpptoolAsync(QString uri, QString test, QString document,
                                                       IpptoolReport report, IpptoolVersion version) {
    // -I lets ipptool go on after a failed test. -T 10 gives each request a ten-second timeout.
    QStringList args{report == IpptoolReport::Plist ? QStringLiteral("-X") : QStringLiteral("-t"),
                     QStringLiteral("-I"), QStringLiteral("-T"), QStringLiteral("10")};
    if (version == IpptoolVersion::v1_1)
        args << QStringLiteral("-V") << QStringLiteral("1.1");
    if (!document.isEmpty())
        args << QStringLiteral("-f") << sourcePath("tests/ipp/fixtures/" + document);
    args << uri << testFile(test);
    QProcess ipptool;
    ipptool.start(QStringLiteral("ipptool"), args);
    // A timeout only records a gtest failure; whatever output was produced is still parsed.
    const bool finished = co_await qCoro(ipptool).waitForFinished(60'000);
    EXPECT_TRUE(finished) << test.toStdString();
    if (report == IpptoolReport::Text)
        co_return parseTextReport(ipptool.readAllStandardOutput(), version);
    QXmlStreamReader xml(ipptool.readAllStandardOutput());
    QVariantMap root;
    // Moves to the plist root, then to its first child, the top dict. Any other shape leaves root
    // empty and yields zero checks.
    if (xml.readNextStartElement() && xml.name() == QLatin1String("plist") && xml.readNextStartElement())
        root = readPlistValue(xml).toMap();
    std::vector<IpptoolCheck> checks;
    for (const QVariant &t : root.value(QStringLiteral("Tests")).toList()) {
        const QVariantMap m = t.toMap();
        IpptoolCheck c{m.value("Name").toString(), m.value("StatusCode").toString(), {}};
        for (const QVariant &e : m.value("Errors").toList())
            if (!byDesign(e.toString(), version))
                c.errors << e.toString();
        checks.push_back(c);
    }
    co_return checks;
}

std::vector<IpptoolCheck> runIpptool(const QString &uri, const QString &test, const QString &document,
                                     IpptoolReport report, IpptoolVersion version) {
    return await(runIpptoolAsync(uri, test, document, report, version));
}

void expectIpptoolPasses(const std::vector<IpptoolCheck> &checks, std::size_t count, const QString &test) {
    // A wrong count and each check's errors are reported separately, every message naming the
    // test.
    EXPECT_EQ(checks.size(), count) << test.toStdString();
    for (const IpptoolCheck &c : checks)
        EXPECT_TRUE(c.errors.isEmpty()) << test.toStdString() << ": " << c.name.toStdString() << ": "
                                        << c.errors.join(QLatin1String(" | ")).toStdString();
}

} // namespace testing_support
