// The virtual-printer registry with a stand-in dns-sd on the search path that records its
// arguments and stays up until it is ended (the real one is seen by avahi in the
// namespace tests): names and keys, passes that replace, remove and fold requests,
// withdrawal, a missing dns-sd, and children that end with the station. Last, with our
// dns-sd and an avahi-daemon of the test's own: the printers outlive a daemon restart.
#include "../support/event_wait.h"
#include "ipp/ipp_advertiser.h"
#include "ipp/ipp_printer_registry.h"

#include "phone_test_util.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <csignal>

using testing_support::await;
using phone_test::kNamespaceWaitLimit;
using testing_support::waitUntil;
using testing_support::LogCapture;

namespace {

// The default dimensions are those of the 4x6 size; the registry stores sizes times 100, so 127
// becomes a media width of 12700.
PrintSize size(const QString &name, const QString &code, double w = 102, double h = 152) {
    return PrintSize(name, code, w, h);
}

// A process that runs (not ended, not a zombie waiting to be reaped).
bool alive(qint64 pid) {
    // The stat line reads "pid (comm) state …". The last ')' ends the command name even when the
    // name holds one, and the character two places after it is the state, where Z marks a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A non-positive pid, or a process whose stat file is gone, counts as not running.
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// Waits on the event loop instead of blocking, so the dns-sd children and the advertisers keep
// working during the pause.
QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A dns-sd stand-in: each run writes its arguments, one a line, to <log>/<pid>, then
// waits to be ended.
class FakeDnsSd {
public:
    // Each run writes its arguments to a file named by its shell pid ($$). exec keeps that pid for
    // sleep, so the file name is the process id the advertiser reports and later ends.
    FakeDnsSd() {
        const QString script = QStringLiteral(R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done > "%1/$$"
exec sleep 600
)")
                                   .arg(_dir.path());
        QFile file(_dir.filePath(QStringLiteral("dns-sd")));
        file.open(QIODevice::WriteOnly);
        file.write(script.toUtf8());
        file.close();
        // Owner-only permissions are enough for the test process to run the script.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes first on PATH so it shadows any installed dns-sd; the destructor puts
        // the old PATH back.
        _oldPath = qgetenv("PATH");
        qputenv("PATH", (_dir.path() + u':' + QString::fromLocal8Bit(_oldPath)).toLocal8Bit());
    }
    ~FakeDnsSd() { qputenv("PATH", _oldPath); }
    QString folder() const { return _dir.path(); }
    // Polls until the file holds 18 lines, the length of a full argument list (see the first
    // Registry test), because the file may be missing or half written when first read; if the
    // limit passes it returns what it last read.
    QStringList argumentsOf(qint64 pid) const {
        QStringList lines;
        waitUntil([&] {
            QFile file(_dir.filePath(QString::number(pid)));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
            return lines.size() == 18;
        }, kNamespaceWaitLimit);
        return lines;
    }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

class Registry : public testing_support::TempHomeTest {
protected:
    // settleDelayMs is static and shared by every advertiser. Lowering it to 20 speeds the passes,
    // and TearDown restores the saved value even when a test changes it again, as
    // StopAllDuringAStart does.
    void SetUp() override {
        _oldDelay = IppAdvertiser::settleDelayMs;
        IppAdvertiser::settleDelayMs = 20;
    }
    void TearDown() override { IppAdvertiser::settleDelayMs = _oldDelay; }

    // In entries() order, which the tests read as 1-normal, 2-normal, 9-strip.
    static std::vector<qint64> pids(const IppPrinterRegistry &registry) {
        std::vector<qint64> out;
        for (const auto &e : registry.entries())
            out.push_back(e->advertiser->processId());
        return out;
    }
    static QStringList keys(const IppPrinterRegistry &registry) {
        QStringList out;
        for (const auto &e : registry.entries())
            out << e->key;
        return out;
    }

    FakeDnsSd dnsSd;
    // Keys come out as the size code plus the mode: "1-normal", "2-normal", "9-strip".
    IppPrinterRegistry::SizesByMode threeSizes{
        {PrintMode::normal, {size(QStringLiteral("4x6"), QStringLiteral("1")), size(QStringLiteral("5x7"), QStringLiteral("2"), 127, 178)}},
        {PrintMode::strip, {size(QStringLiteral("2x6"), QStringLiteral("9"), 51, 152)}}};

private:
    int _oldDelay = 0;
};

} // namespace

TEST(RegistryNames, CutToTheDnsLabelOnCharacterBoundaries) {
    const PrintSize s4x6 = size(QStringLiteral("4x6"), QStringLiteral("1"));
    // "<P> – 4x6 Normal": the dash counts 3 bytes, so the suffix is 15 bytes.
    struct Case {
        QString printer;
        QString expected;
    };
    const QString p48 = QString(48, u'p');
    const QString p49 = QString(49, u'p');
    const QString euro16 = QString(16, QChar(0x20AC)); // 48 bytes
    // With 61 'p's the space brings the name to 62 bytes and the 3-byte dash would make 65, so the
    // cut falls before the dash; 21 euro signs fill all 63 bytes, leaving no room for the 4-byte
    // emoji or any suffix.
    const Case cases[] = {
        {QStringLiteral("Eve"), QStringLiteral("Eve – 4x6 Normal")},
        {p48, p48 + QStringLiteral(" – 4x6 Normal")},                       // exactly 63 bytes: whole
        {p49, p49 + QStringLiteral(" – 4x6 Norma")},                        // 64: one character goes
        {QString(59, u'p'), QString(59, u'p') + QStringLiteral(" –")},       // 59 + space + dash = 63
        {QString(61, u'p'), QString(61, u'p') + u' '},                        // the dash cannot be halved
        {euro16, euro16 + QStringLiteral(" – 4x6 Normal")},                 // 48 + 15 = 63
        {euro16 + u'x', euro16 + QStringLiteral("x – 4x6 Norma")},
        {QString(21, QChar(0x20AC)) + QStringLiteral("🙂"), QString(21, QChar(0x20AC))}, // 63; the emoji goes whole
    };
    for (const Case &c : cases) {
        const QString name = IppPrinterRegistry::printerName(c.printer, s4x6, PrintMode::normal);
        EXPECT_EQ(name, c.expected) << c.printer.toStdString();
        // Every result stays within 63 bytes, the limit of a DNS label.
        EXPECT_LE(name.toUtf8().size(), 63);
    }
    EXPECT_EQ(IppPrinterRegistry::printerName(QStringLiteral("Eve"), s4x6, PrintMode::strip),
              QStringLiteral("Eve – 4x6 Strip"));
}

TEST_F(Registry, OnePrinterPerSizeAndModeEachAdvertisedWithItsTxtRecord) {
    LogCapture log;
    IppPrinterRegistry registry;
    await(registry.reconcile(threeSizes, QStringLiteral("quillonprint"), 8080, QStringLiteral("Eve")));
    // One entry for each size in each mode.
    ASSERT_EQ(keys(registry), (QStringList{"1-normal", "2-normal", "9-strip"}));
    const auto entries = registry.entries();
    EXPECT_EQ(entries[0]->name, QStringLiteral("Eve – 4x6 Normal"));
    EXPECT_EQ(entries[1]->name, QStringLiteral("Eve – 5x7 Normal"));
    EXPECT_EQ(entries[2]->name, QStringLiteral("Eve – 2x6 Strip"));
    EXPECT_EQ(entries[2]->mode, PrintMode::strip);
    // The host gets ".local", then come the port and ipp/print/<key>.
    EXPECT_EQ(entries[0]->printer->uri, QStringLiteral("ipp://quillonprint.local:8080/ipp/print/1-normal"));
    EXPECT_EQ(entries[1]->printer->mediaWidth, 12700);
    EXPECT_EQ(entries[1]->printer->mediaHeight, 17800);
    EXPECT_EQ(entries[0]->printer->lastJobId, 0);
    EXPECT_EQ(registry.serviceTargets().size(), 3u);

    // After "-R" come the name, the service type, the domain "." and the port; each TXT entry
    // follows as an argument of its own.
    const QStringList args = dnsSd.argumentsOf(entries[2]->advertiser->processId());
    const QStringList expected = {"-R", "Eve – 2x6 Strip", "_ipp._tcp,_universal", ".", "8080", "txtvers=1",
                                  "qtotal=1", "rp=ipp/print/9-strip", "ty=Eve – 2x6 Strip",
                                  "pdl=image/urf,image/jpeg,image/png,application/octet-stream", "printer-state=3",
                                  "URF=SRGB24,W8,CP1,PQ3-4-5,RS300,IS1,MT1-2-3-8-11,OB10,DM1", "Color=T", "Duplex=F",
                                  "printer-type=0x809016", "product=(Eve – 2x6 Strip)", "Transparent=T", "Binary=T"};
    EXPECT_EQ(args, expected);
    for (qint64 pid : pids(registry))
        EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(log.contains(QStringLiteral("[IppRegistry] Added virtual printer: Eve – 2x6 Strip (9-strip)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IppAdvertiser] Advertising \"Eve – 4x6 Normal._ipp._tcp,_universal\" on port 8080")));

    // The same request again changes nothing.
    await(registry.reconcile(threeSizes, QStringLiteral("quillonprint"), 8080, QStringLiteral("Eve")));
    // Same pointer: an unchanged request keeps each entry instead of replacing it.
    EXPECT_EQ(registry.entries()[0], entries[0]);

    // The pids are taken before stopAll because stopAll empties the entries; the loop waits
    // because a child ends some time after it is stopped.
    const std::vector<qint64> children = pids(registry);
    await(registry.stopAll());
    EXPECT_TRUE(registry.entries().empty());
    for (const auto &e : entries)
        EXPECT_FALSE(e->advertiser->isAdvertising());
    for (qint64 pid : children)
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kNamespaceWaitLimit)) << pid;
}

TEST_F(Registry, AnotherPrinterReplacesEveryEntryAndDropsMissingSizes) {
    LogCapture log;
    IppPrinterRegistry registry;
    await(registry.reconcile(threeSizes, QStringLiteral("quillonprint"), 8080, QStringLiteral("Eve")));
    const std::vector<qint64> before = pids(registry);
    const auto oldEntries = registry.entries();

    IppPrinterRegistry::SizesByMode other{{PrintMode::normal, {size(QStringLiteral("4x6"), QStringLiteral("1")),
                                                               size(QStringLiteral("A5"), QStringLiteral("11"), 148, 210)}}};
    // The new printer name changes every entry name, so each kept key is replaced ("name changed")
    // and sizes missing from the request are removed.
    await(registry.reconcile(other, QStringLiteral("quillonprint"), 8080, QStringLiteral("Dye")));
    EXPECT_EQ(keys(registry), (QStringList{"1-normal", "11-normal"}));
    EXPECT_EQ(registry.entries()[0]->name, QStringLiteral("Dye – 4x6 Normal"));
    EXPECT_NE(registry.entries()[0]->printer, oldEntries[0]->printer) << "a replaced printer starts anew";
    EXPECT_TRUE(log.contains(QStringLiteral("[IppRegistry] Updating virtual printer 1-normal (name changed)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IppRegistry] Removing virtual printer: 2-normal")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IppRegistry] Removing virtual printer: 9-strip")));
    // All three old children end, including the one for the kept key 1-normal, whose replaced
    // entry got a new advertiser.
    for (qint64 pid : before)
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kNamespaceWaitLimit)) << pid;

    // A new port: every URI and every dns-sd port follows.
    await(registry.reconcile(other, QStringLiteral("quillonprint"), 80, QStringLiteral("Dye")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IppRegistry] Updating virtual printer 11-normal (URI changed)")));
    for (const auto &e : registry.entries()) {
        EXPECT_TRUE(e->printer->uri.startsWith(QStringLiteral("ipp://quillonprint.local:80/")));
        // Argument 4 is the port in dns-sd's argument list.
        EXPECT_EQ(dnsSd.argumentsOf(e->advertiser->processId()).value(4), QStringLiteral("80"));
    }
    await(registry.stopAll());
}

TEST_F(Registry, RequestsDuringAPassFoldIntoOneMorePassWithTheLatest) {
    IppPrinterRegistry registry;
    // The first call starts a pass; the five calls made during it are not awaited and fold into
    // one more pass with the last request, P5.
    auto first = registry.reconcile(threeSizes, QStringLiteral("h"), 8080, QStringLiteral("P0"));
    for (int i = 1; i <= 5; ++i)
        registry.reconcile(threeSizes, QStringLiteral("h"), 8080, QStringLiteral("P%1").arg(i));
    await(std::move(first));
    // The second pass starts only after the first task ends, so the test polls for its result.
    ASSERT_TRUE(waitUntil([&] {
        const auto e = registry.entries();
        return e.size() == 3 && e[2]->name == QStringLiteral("P5 – 2x6 Strip");
    }, kNamespaceWaitLimit));
    // Two passes in all: the first one, and one for the five folded requests.
    EXPECT_EQ(registry.passCount(), 2);
    await(registry.stopAll());
}

TEST_F(Registry, StopAllDuringAStartLeavesNothingBehind) {
    // A 400 ms settle against the 100 ms pause below means stopAll arrives while the first
    // advertiser is still settling.
    IppAdvertiser::settleDelayMs = 400;
    IppPrinterRegistry registry;
    auto pass = registry.reconcile(threeSizes, QStringLiteral("h"), 8080, QStringLiteral("Eve"));
    await(pause(100)); // the first advertiser is settling
    await(registry.stopAll());
    await(std::move(pass));
    EXPECT_TRUE(registry.entries().empty());
    // Every child the pass started has ended.
    EXPECT_TRUE(waitUntil([&] {
        // Each child wrote a file named by its pid; the script is the only other file in the
        // folder.
        for (const QString &name : QDir(dnsSd.folder()).entryList(QDir::Files))
            if (name != QStringLiteral("dns-sd") && alive(name.toLongLong()))
                return false;
        return true;
    }, kNamespaceWaitLimit));
    // A later pass runs normally.
    IppAdvertiser::settleDelayMs = 20;
    // With the short delay back, the same registry builds all three entries again.
    await(registry.reconcile(threeSizes, QStringLiteral("h"), 8080, QStringLiteral("Eve")));
    EXPECT_EQ(registry.entries().size(), 3u);
    await(registry.stopAll());
}

TEST_F(Registry, MissingDnsSdStillAddsThePrinter) {
    LogCapture log;
    const QByteArray path = qgetenv("PATH");
    // No dns-sd can be found, so no advertiser starts.
    qputenv("PATH", "/nonexistent");
    IppPrinterRegistry registry;
    await(registry.reconcile(threeSizes, QStringLiteral("h"), 8080, QStringLiteral("Eve")));
    // PATH is put back at once, so whatever follows finds the fixture's dns-sd again.
    qputenv("PATH", path);
    EXPECT_EQ(registry.entries().size(), 3u);
    // The entries stay even though advertising failed.
    EXPECT_FALSE(registry.entries()[0]->advertiser->isAdvertising());
    EXPECT_TRUE(log.contains(QStringLiteral("[IppAdvertiser] Failed to start advertising: ")));
}

// Run by ChildrenEndWithTheStation in a process of its own, which it then kills.
TEST_F(Registry, DISABLED_StationThatIsKilled) {
    IppPrinterRegistry registry;
    await(registry.reconcile(threeSizes, QStringLiteral("h"), 8080, QStringLiteral("Eve")));
    for (qint64 pid : pids(registry))
        std::printf("child %lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    // Ten minutes, so the parent kills the station long before the pause ends.
    await(pause(600'000));
}

TEST_F(Registry, ChildrenEndWithTheStation) {
    QProcess station;
    // The same test binary runs only this disabled test.
    station.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=Registry.DISABLED_StationThatIsKilled")});
    std::vector<qint64> children;
    ASSERT_TRUE(waitUntil([&] {
        // Short waits keep waitUntil polling; pids are collected until three children are
        // reported.
        station.waitForReadyRead(10);
        for (const QByteArray &line : station.readAllStandardOutput().split('\n'))
            if (line.startsWith("child "))
                children.push_back(line.mid(6).toLongLong());
        return children.size() == 3;
    }, kNamespaceWaitLimit));
    for (qint64 pid : children)
        EXPECT_TRUE(alive(pid));
    ::kill(pid_t(station.processId()), SIGKILL);
    // SIGKILL gives the station no chance to stop its children itself, so their ending cannot rely
    // on its own cleanup.
    station.waitForFinished(10'000);
    for (qint64 pid : children)
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kNamespaceWaitLimit)) << "dns-sd " << pid << " outlived the station";
}

// ---------------------------------------------------------------- with avahi restarting

namespace {

// avahi-daemon on a bus of its own, in a network namespace this test makes (the shared
// test daemon stays untouched), so it can be stopped and started again like a system
// daemon that is upgraded or restarted under the station.
class OwnAvahi {
public:
    // The namespace name carries the test's process id, so test processes running at the same time
    // get distinct namespaces.
    OwnAvahi() : _ns(QStringLiteral("vwr%1").arg(QCoreApplication::applicationPid())) {
        // Each later step runs only if the ones before succeeded, so _error keeps the first
        // failure.
        _error = script(QStringLiteral("start"));
        QFile env(_dir.filePath(QStringLiteral("avahi.env")));
        // The bus address is what follows the 24-character "DBUS_SYSTEM_BUS_ADDRESS=" prefix.
        if (_error.isEmpty() && env.open(QIODevice::ReadOnly))
            for (const QByteArray &line : env.readAll().split('\n'))
                if (line.startsWith("DBUS_SYSTEM_BUS_ADDRESS="))
                    _bus = line.mid(24);
        if (_error.isEmpty() && _bus.isEmpty())
            _error = QStringLiteral("avahi.sh wrote no bus address");
    }
    // Stops whatever the start left running; the result is ignored, so a failed stop does not fail
    // the test.
    ~OwnAvahi() { script(QStringLiteral("stop")); }

    QString error() const { return _error; }
    QByteArray bus() const { return _bus; }
    // Ends the daemon and starts it again on the same bus; empty once it runs again.
    QString restartDaemon() { return script(QStringLiteral("restart-daemon")); }

private:
    // Merged channels put stderr into the message. A run that passes 60 s, crashes or exits
    // non-zero returns that message; success returns an empty string.
    QString script(const QString &action) {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("bash"), {testing_support::sourcePath(QStringLiteral("tests/services/avahi.sh")), action,
                                           _dir.path(), _ns});
        if (!run.waitForFinished(60'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
            return QStringLiteral("avahi.sh %1 failed: %2").arg(action, QString::fromLocal8Bit(run.readAll()));
        return {};
    }

    QTemporaryDir _dir;
    QString _ns;
    QString _error;
    QByteArray _bus;
};

} // namespace

TEST(RegistryOverAvahi, PrintersAreBackSoonAfterTheDaemonRestarts) {
    LogCapture log;
    OwnAvahi avahi;
    ASSERT_TRUE(avahi.error().isEmpty()) << avahi.error().toStdString();
    // The registry's dns-sd children and avahi-browse talk to this daemon; ours is on the
    // search path.
    const QByteArray oldBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), oldPath = qgetenv("PATH");
    // Restores both variables on every way out, including an ASSERT that returns early.
    auto restore = qScopeGuard([&] {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", oldBus);
        qputenv("PATH", oldPath);
    });
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.bus());
    qputenv("PATH", QFileInfo(testing_support::binPath(QStringLiteral("dns-sd"))).absolutePath().toLocal8Bit() + ':' +
                        oldPath);

    const IppPrinterRegistry::SizesByMode sizes{
        {PrintMode::normal, {size(QStringLiteral("4x6"), QStringLiteral("1")), size(QStringLiteral("5x7"), QStringLiteral("2"), 127, 178)}},
        {PrintMode::strip, {size(QStringLiteral("2x6"), QStringLiteral("9"), 51, 152)}}};
    IppPrinterRegistry registry;
    await(registry.reconcile(sizes, QStringLiteral("quillonprint"), 8631, QStringLiteral("Booth")));
    ASSERT_EQ(registry.entries().size(), 3u);
    // Every current entry must appear among the resolved _ipp._tcp services, with port 8631 in
    // field 8 and its quoted "rp=ipp/print/<key>" TXT entry in field 9.
    auto allBrowsed = [&] {
        const QList<QStringList> lines = testing_support::avahiBrowseResolved(QStringLiteral("_ipp._tcp"), 20'000);
        const auto current = registry.entries();
        return std::all_of(current.begin(), current.end(), [&](const auto &e) {
            return std::any_of(lines.begin(), lines.end(), [&](const QStringList &fields) {
                return fields.value(8) == QStringLiteral("8631") &&
                       fields.value(9).contains(QStringLiteral("\"rp=ipp/print/") + e->key + u'"');
            });
        });
    };
    ASSERT_TRUE(waitUntil(allBrowsed, kNamespaceWaitLimit));
    const auto entries = registry.entries();
    std::vector<qint64> children;
    // The pids are saved so they can be compared after the restart.
    for (const auto &e : entries)
        children.push_back(e->advertiser->processId());

    const QString restarted = avahi.restartDaemon();
    ASSERT_TRUE(restarted.isEmpty()) << restarted.toStdString();
    // Once the daemon runs again every printer is browsed again, advertised by the same
    // dns-sd as before: the registry did nothing, its entries stayed.
    EXPECT_TRUE(waitUntil(allBrowsed, kNamespaceWaitLimit)) << "printers not browsed again after the restart";
    // The same entry pointers as before the restart.
    EXPECT_EQ(registry.entries(), entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i]->advertiser->isAdvertising()) << entries[i]->key.toStdString();
        EXPECT_EQ(entries[i]->advertiser->processId(), children[i]);
    }
    // What the children said on their way (read as the event loop turns).
    EXPECT_TRUE(waitUntil([&] {
        // Exactly one such line per entry, so each child reported the lost daemon once.
        return log.lines().filter(QStringLiteral("[IppAdvertiser] ERROR: dns-sd: lost the avahi daemon; registering "
                                                 "again once it runs"))
                   .size() == qsizetype(entries.size());
    }, kNamespaceWaitLimit));
    // No child exited during the restart.
    EXPECT_FALSE(log.contains(QStringLiteral("dns-sd exited with code")));
    await(registry.stopAll());
    // Each saved child ends once stopAll has run.
    for (qint64 pid : children)
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kNamespaceWaitLimit)) << pid;
}
