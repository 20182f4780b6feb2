// Our dns-sd command against avahi in the test namespace: what -R registers is what
// avahi-browse sees and goes when the command is stopped; what -B, -L and -G print reads,
// through the station's own line rules, as the same service, host and address that
// avahi-publish, avahi-browse and avahi-resolve give; without avahi it fails at once.
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cctype>
#include <chrono>
#include <csignal>
#include <functional>
#include <net/if.h>
#include <optional>
#include <ostream>

using namespace testing_support;

// Readable failure messages for texts (found by argument-dependent lookup).
QT_BEGIN_NAMESPACE
void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Every wait in this file uses this limit: line waits and process ends in seconds,
// avahiBrowseResolved and avahi-resolve in milliseconds (times 1000), so a hung avahi call cannot
// block a test for longer than about this.
constexpr int generousSeconds = 20;

// A running command whose standard output is read as lines while it runs.
class Command {
public:
    // Starts the program at once. If it cannot start within five seconds it stays NotRunning, so
    // waitForLine then gives up on its first pass instead of waiting out the limit.
    explicit Command(const QString &program, const QStringList &args,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                     QProcess::ProcessChannelMode mode = QProcess::SeparateChannels) {
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(mode);
        _process.start(program, args);
        _process.waitForStarted(5000);
    }
    // Kills a command still running when it goes out of scope, so a failed ASSERT cannot leave a
    // registration or a browse alive for the next case or test.
    ~Command() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // The first line (seen so far or arriving within the limit) that satisfies `match`.
    std::optional<QString> waitForLine(const std::function<bool(const QString &)> &match,
                                       int seconds = generousSeconds) {
        // The deadline is checked once per turn, and each turn blocks for at most 200 ms in
        // waitForReadyRead, so a silent command is given up on about 200 ms after the limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // Every turn rescans all lines gathered so far, not just the new ones, so a line that
            // arrived before the call still matches. Stdout is drained before the NotRunning
            // check, so the last output of a command that has just exited is still looked at.
            readLines();
            for (const QString &line : _lines)
                if (match(line))
                    return line;
            if (_process.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            _process.waitForReadyRead(200);
        }
    }
    // Matches a line containing the text anywhere in it, so callers can pass just the fixed part
    // of a message that also holds a name.
    std::optional<QString> waitForText(const QString &text, int seconds = generousSeconds) {
        return waitForLine([&](const QString &line) { return line.contains(text); }, seconds);
    }

    // Sends the signal and waits for the end; the exit code, or -1 for a crash or a hang.
    int stop(int signal = SIGTERM) {
        // A command that has already ended has no pid: kill(0) would signal the whole
        // process group, ctest included.
        if (const pid_t pid = pid_t(_process.processId()); pid > 0)
            ::kill(pid, signal);
        // A command ended by a signal it does not handle counts as a crash, not a normal exit, so
        // this returns -1. A result of 0 therefore shows that the command caught the signal and
        // exited on its own with code 0.
        if (!_process.waitForFinished(generousSeconds * 1000))
            return -1;
        readLines();
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }
    // Same result rules as stop, for a command expected to end by itself (the failure cases).
    int waitForExit() {
        if (!_process.waitForFinished(generousSeconds * 1000))
            return -1;
        readLines();
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }

    bool running() const { return _process.state() == QProcess::Running; }
    QStringList lines() {
        readLines();
        return _lines;
    }
    // readAllStandardError empties Qt's buffer, so the text is added to _errors. Each call returns
    // everything written to stderr so far, not just what came since the last call.
    QString errors() { return _errors += QString::fromUtf8(_process.readAllStandardError()); }
    // Joins complete lines only; a last line not yet ended by '\n' stays in _pending and is left
    // out.
    QString output() { return lines().join(u'\n'); }

private:
    // Splits at each '\n' and keeps the unfinished tail. Example: _pending "ab\ncd" adds "ab",
    // drops three bytes and keeps "cd" until its newline arrives, so a line split over two reads
    // is never cut in two.
    void readLines() {
        _pending += _process.readAllStandardOutput();
        for (qsizetype end; (end = _pending.indexOf('\n')) >= 0; _pending.remove(0, end + 1))
            _lines << QString::fromUtf8(_pending.left(end));
    }

    QProcess _process;
    QByteArray _pending;
    QStringList _lines;
    QString _errors;
};

// The dns-sd program from the build's bin folder, run as the command under test.
QString dnsSd() { return binPath(QStringLiteral("dns-sd")); }

// The station's reading of the command's lines: a browse line naming an added
// _http._tcp instance; the first ":PORT " and "at HOST:" of each lookup line and the first
// dotted address of each address line, a later line overriding an earlier one.
QString browsedName(const QString &line) {
    // Example: "... Add 2 3 local. _http._tcp. Booth x" gives "Booth x". A line without "Add",
    // such as a removal line, gives an empty name.
    static const QString type = QStringLiteral("_http._tcp.");
    if (!line.contains(QStringLiteral("Add")) || !line.contains(type))
        return {};
    return line.mid(line.indexOf(type) + type.size()).trimmed();
}

// What reachedAt takes from lookup lines; the port stays unset when no line holds ":digits"
// followed by whitespace.
struct Reached {
    QString host;
    std::optional<int> port;
};

// Each pattern takes its first match within a line, and a later matching line replaces the earlier
// value. Example: "... reached at host.local.:6000 (interface 2)" gives host "host.local." and
// port 6000.
Reached reachedAt(const QStringList &lines) {
    static const QRegularExpression portPattern(QStringLiteral(":(\\d+)\\s"));
    static const QRegularExpression hostPattern(QStringLiteral("at\\s+(\\S+):"));
    Reached reached;
    for (const QString &line : lines) {
        if (const auto m = portPattern.match(line); m.hasMatch())
            reached.port = m.captured(1).toInt();
        if (const auto m = hostPattern.match(line); m.hasMatch())
            reached.host = m.captured(1);
    }
    return reached;
}

// The first dotted quad of each line counts, and a later line with one replaces the earlier value;
// empty when no line holds one.
QString dottedAddress(const QStringList &lines) {
    static const QRegularExpression pattern(QStringLiteral("(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    QString address;
    for (const QString &line : lines)
        if (const auto m = pattern.match(line); m.hasMatch())
            address = m.captured(1);
    return address;
}

// One resolved service as avahi-browse -p prints it.
struct Browsed {
    // host and address stay empty, and port 0, for records listed without resolving.
    QString iface, name, type, host, address;
    int port = 0;
    QStringList txt;
};

// avahi-browse escapes a label as \DDD (a byte in decimal) or \C (the character itself).
QString unescapeLabel(const QString &escaped) {
    // Works on UTF-8 bytes and decodes them only at the end, so a multi-byte character written as
    // several \DDD escapes is put back together. Example: "Booth\032at" gives "Booth at".
    const QByteArray in = escaped.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Needs three digits after the backslash. "\12x" falls to the next branch, which keeps "1"
        // and leaves "2x" as plain text.
        if (in[i] == '\\' && i + 3 < in.size() && std::isdigit(uchar(in[i + 1])) && std::isdigit(uchar(in[i + 2])) &&
            std::isdigit(uchar(in[i + 3]))) {
            out += char(in.mid(i + 1, 3).toInt());
            i += 3;
        } else if (in[i] == '\\' && i + 1 < in.size()) {
            out += in[++i];
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// "a=1" "b c=2" "\226\128\147" -> [a=1, b c=2, –]
QStringList txtStrings(const QString &field) {
    // Only text between quotes is kept, and each closing quote ends one item.
    QStringList items;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == u'"') {
            if (quoted)
                items << unescapeLabel(current);
            current.clear();
            quoted = !quoted;
        } else if (quoted && c == u'\\' && i + 1 < field.size()) {
            current += c;
            current += field[++i];
        } else if (quoted) {
            current += c;
        }
    }
    return items;
}

// With resolve, each record's TXT fields from index 9 on are joined back with ';', since a TXT
// value holding ';' was split apart into separate fields.
std::vector<Browsed> avahiBrowse(const QString &type, bool resolve = true) {
    std::vector<Browsed> found;
    if (resolve) {
        for (const QStringList &f : testing_support::avahiBrowseResolved(type, generousSeconds * 1000))
            found.push_back({f[1], unescapeLabel(f[3]), f[4], f[6], f[7], f[8].toInt(), txtStrings(f.mid(9).join(u';'))});
        return found;
    }
    // Lists records without resolving them, taking only '+' lines. Host, address, port and TXT
    // stay empty, which is enough when a test only asks whether a name is still announced.
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"),
                 {resolve ? QStringLiteral("-rpt") : QStringLiteral("-pt"), QStringLiteral("--no-db-lookup"), type});
    browse.waitForFinished(generousSeconds * 1000);
    for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split(u'\n')) {
        const QStringList f = line.split(u';');
        if (f.size() >= 6 && f[0] == u'+')
            found.push_back({f[1], unescapeLabel(f[3]), f[4], {}, {}, 0, {}});
    }
    return found;
}

// The first record whose unescaped name equals the given one; nullopt when there is none.
std::optional<Browsed> browsedService(const QString &type, const QString &name, bool resolve = true) {
    for (const Browsed &service : avahiBrowse(type, resolve))
        if (service.name == name)
            return service;
    return std::nullopt;
}

// Eight hex digits of a random UUID, so names from separate cases and runs do not meet on the
// shared network.
QString uniqueTag() { return QUuid::createUuid().toString(QUuid::Id128).left(8); }

// A 63-byte name (the DNS label limit) with spaces and multi-byte characters.
QString longName(const QString &start) {
    // The en dash and "×" take several UTF-8 bytes each, so the name's byte count and character
    // count differ.
    QString name = start + QStringLiteral(" – ") + uniqueTag() + QStringLiteral(" 4×6 Normal ");
    // Each "é" adds two bytes, so it is added only while it still fits. Example: at 61 bytes one
    // "é" gives 63; at 62 bytes a single 'x' follows instead. The name ends at exactly 63 bytes
    // whenever the start is short enough.
    while (name.toUtf8().size() + 2 <= 63)
        name += QStringLiteral("é");
    while (name.toUtf8().size() < 63)
        name += u'x';
    return name;
}

class DnsSd : public ::testing::Test {
protected:
    // An assertion failing in SetUp ends the test before its body runs, so every test here needs
    // the avahi fixture's env file.
    void SetUp() override {
        env = serviceEnv(QStringLiteral("avahi"));
        ASSERT_FALSE(env.value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")).isEmpty()) << "the avahi fixture did not run";
        // The fixture gives the bare host name; avahi reports it with ".local" after it.
        hostName = env.value(QStringLiteral("AVAHI_HOST_NAME")) + QStringLiteral(".local");
    }
    QMap<QString, QString> env;
    QString hostName;
};

} // namespace

TEST_F(DnsSd, RegistersWithSubtypeAndOrderedTxtUntilSignalled) {
    // Each signal gets its own fresh name and registration, so both are shown to withdraw the
    // service.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const QString name = longName(QStringLiteral("Velloway"));
        // Checks the name at the label limit itself, so the registration covers a name exactly 63
        // bytes long.
        ASSERT_EQ(name.toUtf8().size(), 63);
        // The virtual printer's own TXT record, plus a value holding '=' and spaces.
        const QStringList txt = {QStringLiteral("txtvers=1"),
                                 QStringLiteral("qtotal=1"),
                                 QStringLiteral("rp=ipp/print/1-normal"),
                                 QStringLiteral("ty=") + name,
                                 QStringLiteral("pdl=image/urf,image/jpeg,image/png,application/octet-stream"),
                                 QStringLiteral("printer-state=3"),
                                 QStringLiteral("URF=SRGB24,W8,CP1,PQ3-4-5,RS300,IS1,MT1-2-3-8-11,OB10,DM1"),
                                 QStringLiteral("Color=T"),
                                 QStringLiteral("Duplex=F"),
                                 QStringLiteral("printer-type=0x809016"),
                                 QStringLiteral("product=(") + name + u')',
                                 QStringLiteral("Transparent=T"),
                                 QStringLiteral("Binary=T"),
                                 QStringLiteral("note=a=b c")};
        // The ",_universal" after the type asks for a subtype; "." is the domain argument.
        Command reg(dnsSd(), QStringList{QStringLiteral("-R"), name, QStringLiteral("_ipp._tcp,_universal"),
                                         QStringLiteral("."), QStringLiteral("8631")} +
                                 txt);
        const auto active = reg.waitForText(QStringLiteral("Name now registered and active"));
        ASSERT_TRUE(active) << reg.output().toStdString() << reg.errors().toStdString();
        EXPECT_TRUE(active->endsWith(QStringLiteral("Got a reply for service ") + name +
                                     QStringLiteral("._ipp._tcp.local.: Name now registered and active")))
            << active->toStdString();
        EXPECT_TRUE(reg.lines().value(0).startsWith(QStringLiteral("Registering Service ") + name +
                                                    QStringLiteral("._ipp._tcp,_universal port 8631 TXT txtvers=1 ")))
            << reg.lines().value(0).toStdString();

        std::optional<Browsed> printer;
        // Each try runs a whole avahi-browse resolve, which can take up to the generous limit by
        // itself, until the name shows up with its record.
        ASSERT_TRUE(waitUntil([&] { return (printer = browsedService(QStringLiteral("_ipp._tcp"), name)).has_value(); }));
        EXPECT_EQ(printer->port, 8631);
        EXPECT_EQ(printer->host, hostName);
        EXPECT_EQ(printer->address, env.value(QStringLiteral("ADDRESS")));
        // Both lists are sorted, so this only checks that the same items were published; their
        // order is checked through the lookup below.
        QStringList browsedTxt = printer->txt, givenTxt = txt;
        browsedTxt.sort();
        givenTxt.sort();
        EXPECT_EQ(browsedTxt.join(u'\n').toStdString(), givenTxt.join(u'\n').toStdString());
        // The subtype is browsed as its own type, "_universal._sub._ipp._tcp".
        EXPECT_TRUE(waitUntil(
            [&] { return browsedService(QStringLiteral("_universal._sub._ipp._tcp"), name).has_value(); }));

        // Our lookup reads the record back in the order it was given.
        Command lookup(dnsSd(), {QStringLiteral("-L"), name, QStringLiteral("_ipp._tcp"), QStringLiteral("local")});
        const auto reached = lookup.waitForText(QStringLiteral("can be reached at"));
        ASSERT_TRUE(reached) << lookup.output().toStdString() << lookup.errors().toStdString();
        QStringList shown;
        for (QString item : txt)
            shown << item.replace(u' ', QStringLiteral("\\ "));
        // The lookup names the interface by index, taken here from the fixture's IFACE name.
        EXPECT_TRUE(reached->endsWith(QStringLiteral(":8631 (interface %1) TXT ")
                                          .arg(if_nametoindex(env.value(QStringLiteral("IFACE")).toUtf8().constData())) +
                                      shown.join(u' ')))
            << reached->toStdString();

        // Withdrawn with goodbyes: gone well before cached records would expire (minutes).
        EXPECT_EQ(reg.stop(signal), 0) << reg.errors().toStdString();
        // The unresolved listing is used because only presence matters once the service is
        // withdrawn.
        EXPECT_TRUE(waitUntil([&] {
            return !browsedService(QStringLiteral("_ipp._tcp"), name, false) &&
                   !browsedService(QStringLiteral("_universal._sub._ipp._tcp"), name, false);
        }));
    }
}

// The second registration gives "local" where the first gave ".", and the conflict message shows
// both end up on the same .local. name.
TEST_F(DnsSd, TakenNameMovesToAvahisAlternative) {
    const QString name = longName(QStringLiteral("Booth"));
    Command first(dnsSd(), {QStringLiteral("-R"), name, QStringLiteral("_http._tcp"), QStringLiteral("."),
                            QStringLiteral("6101")});
    // The second registration starts only after the first is active, so the name is already taken
    // when it asks.
    ASSERT_TRUE(first.waitForText(QStringLiteral("Name now registered and active"))) << first.errors().toStdString();

    Command second(dnsSd(), {QStringLiteral("-R"), name, QStringLiteral("_http._tcp"), QStringLiteral("local"),
                             QStringLiteral("6102")});
    const auto conflict = second.waitForText(QStringLiteral("Name conflict for service ") + name +
                                             QStringLiteral("._http._tcp.local.: renamed to "));
    ASSERT_TRUE(conflict) << second.output().toStdString() << second.errors().toStdString();
    // 11 is the length of "renamed to ", so alternative is the rest of the line.
    const QString alternative = conflict->mid(conflict->indexOf(QStringLiteral("renamed to ")) + 11);
    // Still a whole-character name within the label limit.
    EXPECT_TRUE(alternative.endsWith(QStringLiteral(" #2"))) << alternative.toStdString();
    EXPECT_LE(alternative.toUtf8().size(), 63);
    // chopped(3) drops " #2", so the new name must be a leading part of the old one, cut short to
    // leave room for the suffix.
    EXPECT_TRUE(name.startsWith(alternative.chopped(3))) << alternative.toStdString();
    EXPECT_TRUE(second.waitForText(QStringLiteral("Got a reply for service ") + alternative +
                                   QStringLiteral("._http._tcp.local.: Name now registered and active")))
        << second.output().toStdString();

    std::optional<Browsed> original, renamed;
    EXPECT_TRUE(waitUntil([&] {
        original = browsedService(QStringLiteral("_http._tcp"), name);
        renamed = browsedService(QStringLiteral("_http._tcp"), alternative);
        return original && renamed;
    }));
    EXPECT_EQ(original ? original->port : 0, 6101);
    EXPECT_EQ(renamed ? renamed->port : 0, 6102);
}

TEST_F(DnsSd, BrowseLookupAndAddressAgreeWithAvahi) {
    // A name holding "at " and ":30 ", and TXT items reading "...at via=relay:8080 ...",
    // none of which may be taken for the host or the port.
    const QString name = QStringLiteral("Booth at 10:30 ") + uniqueTag();
    // MergedChannels sends avahi-publish's stderr into the stdout that waitForText reads, so its
    // "Established under name" message is seen.
    Command publisher(QStringLiteral("avahi-publish"),
                      {QStringLiteral("-s"), name, QStringLiteral("_http._tcp"), QStringLiteral("6000"),
                       QStringLiteral("path=/print-connection"), QStringLiteral("format=flat"),
                       QStringLiteral("via=relay:8080"), QStringLiteral("txtvers=1")},
                      QProcessEnvironment::systemEnvironment(), QProcess::MergedChannels);
    ASSERT_TRUE(publisher.waitForText(QStringLiteral("Established under name"))) << publisher.errors().toStdString();

    std::optional<Browsed> seen;
    // Avahi's own resolved record is the reference every dns-sd answer below is compared with.
    ASSERT_TRUE(waitUntil([&] { return (seen = browsedService(QStringLiteral("_http._tcp"), name)).has_value(); }));

    Command browse(dnsSd(), {QStringLiteral("-B"), QStringLiteral("_http._tcp"), QStringLiteral("local")});
    const auto added = browse.waitForLine([&](const QString &line) { return browsedName(line) == name; });
    ASSERT_TRUE(added) << browse.output().toStdString() << browse.errors().toStdString();
    // Splits on runs of spaces, so columns 1 to 5 hold the fixed fields before the instance name,
    // which may itself contain spaces.
    const QStringList columns = added->split(u' ', Qt::SkipEmptyParts);
    ASSERT_GE(columns.size(), 7);
    EXPECT_EQ(columns.mid(1, 5), (QStringList{QStringLiteral("Add"), QStringLiteral("2"),
                                              QString::number(if_nametoindex(seen->iface.toUtf8().constData())),
                                              QStringLiteral("local."), QStringLiteral("_http._tcp.")}));

    Command lookup(dnsSd(), {QStringLiteral("-L"), name, QStringLiteral("_http._tcp"), QStringLiteral("local")});
    ASSERT_TRUE(lookup.waitForText(QStringLiteral("can be reached at"))) << lookup.output().toStdString();
    // Reads all lookup lines with the station's rules, so a name holding "at " and ":30 ", or a
    // TXT item like "via=relay:8080", would show up here as a wrong host or port.
    const Reached reached = reachedAt(lookup.lines());
    // The lookup writes the host with a trailing dot, which avahi-browse leaves off.
    EXPECT_EQ(reached.host, seen->host + u'.') << lookup.output().toStdString();
    EXPECT_EQ(reached.port, seen->port);
    EXPECT_EQ(reached.port, 6000);
    EXPECT_TRUE(lookup.output().contains(QStringLiteral("via=relay:8080"))) << lookup.output().toStdString();

    // The host name exactly as the lookup printed it, trailing dot included.
    Command address(dnsSd(), {QStringLiteral("-G"), QStringLiteral("v4"), reached.host});
    // Waits for any line holding a dotted quad, the same rule the station uses.
    ASSERT_TRUE(address.waitForLine([](const QString &line) { return !dottedAddress({line}).isEmpty(); }))
        << address.output().toStdString() << address.errors().toStdString();
    EXPECT_EQ(dottedAddress(address.lines()), seen->address);
    QProcess resolve;
    // avahi-resolve prints the name and the address separated by a tab; value(1) gives an empty
    // text when there is no tab, which then fails the comparison.
    resolve.start(QStringLiteral("avahi-resolve"), {QStringLiteral("-4"), QStringLiteral("-n"), seen->host});
    ASSERT_TRUE(resolve.waitForFinished(generousSeconds * 1000));
    EXPECT_EQ(QString::fromUtf8(resolve.readAllStandardOutput()).split(u'\t').value(1).trimmed(), seen->address);

    // Gone: a removal line, which the station's reading does not take for a service.
    publisher.stop();
    // The browse command keeps running, so it can report the removal of the name it listed.
    const auto removed = browse.waitForLine(
        [&](const QString &line) { return line.contains(QStringLiteral(" Rmv ")) && line.endsWith(name); });
    ASSERT_TRUE(removed) << browse.output().toStdString();
    EXPECT_TRUE(browsedName(*removed).isEmpty());

    // Browse and lookup run until stopped; each must exit with 0 on SIGTERM.
    for (Command *command : {&browse, &lookup, &address})
        EXPECT_EQ(command->stop(), 0) << command->errors().toStdString();
}

TEST_F(DnsSd, UnansweredLookupsWaitQuietlyUntilKilled) {
    const QString missing = QStringLiteral("Nobody ") + uniqueTag();
    // One lookup for a service name and one for a host name, neither of which anything publishes.
    const std::vector<QStringList> cases = {
        {QStringLiteral("-L"), missing, QStringLiteral("_http._tcp"), QStringLiteral("local")},
        {QStringLiteral("-G"), QStringLiteral("v4"), QStringLiteral("nobody-") + uniqueTag() + QStringLiteral(".local.")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        Command command(dnsSd(), args);
        // As long as the station gives a lookup before it kills the command.
        ASSERT_TRUE(command.waitForText(QStringLiteral("...STARTING...")));
        // A fixed pause to show the command neither exits nor prints an answer; QProcess keeps
        // collecting its output meanwhile.
        QThread::msleep(1500);
        EXPECT_TRUE(command.running()) << command.errors().toStdString();
        const Reached reached = reachedAt(command.lines());
        // No host, port or address line may appear while nothing answers.
        EXPECT_TRUE(reached.host.isEmpty() && !reached.port) << command.output().toStdString();
        EXPECT_TRUE(dottedAddress(command.lines()).isEmpty()) << command.output().toStdString();
        EXPECT_EQ(command.stop(), 0);
    }
}

TEST_F(DnsSd, FailsClearlyWithoutAvahiOrWithABadCommandLine) {
    // The bus address points at a file that does not exist inside an empty temporary folder, so
    // connecting to the system bus fails while everything else in the environment is unchanged.
    QTemporaryDir dir;
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")));
    const QProcessEnvironment withBus = QProcessEnvironment::systemEnvironment();

    // env is a reference, and both environments outlive the loop that uses it.
    struct Case {
        QStringList args;
        const QProcessEnvironment &env;
        int exitCode;
        QString error;
    };
    // 64 characters, one byte over the 63-byte label limit.
    const QString tooLong = QString(64, u'n');
    // Exit code 1 is expected when avahi cannot be reached, and 2 for a wrong command line. The
    // cases check 70000 as above the port range, "k=" plus 254 bytes as a 256-byte TXT item, and
    // "v6" as not accepted with -G.
    const Case cases[] = {
        {{QStringLiteral("-R"), QStringLiteral("Booth"), QStringLiteral("_ipp._tcp,_universal"), QStringLiteral("."),
          QStringLiteral("631"), QStringLiteral("txtvers=1")},
         noBus, 1, QStringLiteral("avahi is not available")},
        {{QStringLiteral("-B"), QStringLiteral("_http._tcp"), QStringLiteral("local")}, noBus, 1,
         QStringLiteral("avahi is not available")},
        {{QStringLiteral("-L"), QStringLiteral("Booth"), QStringLiteral("_http._tcp"), QStringLiteral("local")}, noBus,
         1, QStringLiteral("avahi is not available")},
        {{QStringLiteral("-G"), QStringLiteral("v4"), QStringLiteral("booth.local.")}, noBus, 1,
         QStringLiteral("avahi is not available")},
        {{}, withBus, 2, QStringLiteral("usage:")},
        {{QStringLiteral("-X")}, withBus, 2, QStringLiteral("usage:")},
        {{QStringLiteral("-R"), QStringLiteral("Booth"), QStringLiteral("_ipp._tcp"), QStringLiteral(".")}, withBus, 2,
         QStringLiteral("usage:")},
        {{QStringLiteral("-R"), QStringLiteral("Booth"), QStringLiteral("_ipp._tcp"), QStringLiteral("."),
          QStringLiteral("70000")},
         withBus, 2, QStringLiteral("not a port number")},
        {{QStringLiteral("-R"), QStringLiteral("Booth"), QStringLiteral("_ipp._tcp"), QStringLiteral("."),
          QStringLiteral("80x")},
         withBus, 2, QStringLiteral("not a port number")},
        {{QStringLiteral("-R"), tooLong, QStringLiteral("_ipp._tcp"), QStringLiteral("."), QStringLiteral("631")},
         withBus, 2, QStringLiteral("not a valid service name")},
        {{QStringLiteral("-R"), QStringLiteral("Booth"), QStringLiteral("ipp"), QStringLiteral("."),
          QStringLiteral("631")},
         withBus, 2, QStringLiteral("not a valid service type")},
        {{QStringLiteral("-R"), QStringLiteral("Booth"), QStringLiteral("_ipp._tcp"), QStringLiteral("."),
          QStringLiteral("631"), QStringLiteral("k=") + QString(254, u'v')},
         withBus, 2, QStringLiteral("TXT item longer than 255 bytes")},
        {{QStringLiteral("-L"), tooLong, QStringLiteral("_http._tcp"), QStringLiteral("local")}, withBus, 2,
         QStringLiteral("not a valid service name")},
        {{QStringLiteral("-G"), QStringLiteral("v6"), QStringLiteral("booth.local.")}, withBus, 2,
         QStringLiteral("usage:")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').left(80).toStdString());
        Command command(dnsSd(), c.args, c.env);
        // Every case must end by itself within the limit; waitForExit gives -1 for a hang.
        EXPECT_EQ(command.waitForExit(), c.exitCode);
        EXPECT_TRUE(command.errors().contains(c.error)) << command.errors().toStdString();
        // None of the failing command lines may get as far as a registration.
        EXPECT_FALSE(command.output().contains(QStringLiteral("registered and active")));
    }
}
