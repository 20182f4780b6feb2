#include "network_setup.h"

#include "log.h"
#include "paths.h"
#include "process_start.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace netsetup {

namespace {

// An elevated change waits for the operator at the prompt.
constexpr auto kElevatedLimit = std::chrono::minutes(30);

Elevator &elevator() {
    static Elevator current;
    return current;
}

std::optional<ElevationPlaces> &placesForTests() {
    static std::optional<ElevationPlaces> places;
    return places;
}

ElevationPlaces elevationPlaces() {
    if (placesForTests())
        return *placesForTests();
    return ElevationPlaces{kElevatedScriptsFolder, QStringLiteral("/"), 0, kPkexec};
}

// Why path must not run as root, or nothing: it must be a plain name in the scripts folder,
// a regular executable file, and it and every folder above it (up to the trusted root)
// owned by the expected owner, no symbolic link and not writable by group or others, so
// no process of the operator's user can change what runs between the check and the run.
std::optional<QString> scriptProblem(const QString &path, const ElevationPlaces &places) {
    const QString folder = places.scriptsFolder + QLatin1Char('/');
    if (!path.startsWith(folder) || !isPlainFileName(path.mid(folder.size())))
        return QStringLiteral("it is not in ") + places.scriptsFolder;
    QString current = path;
    for (;;) {
        struct stat info {};
        if (::lstat(QFile::encodeName(current).constData(), &info) != 0)
            return current + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        if (S_ISLNK(info.st_mode))
            return current + QStringLiteral(" is a symbolic link");
        if (info.st_uid != places.owner)
            return current + QStringLiteral(" is owned by user %1").arg(info.st_uid);
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return current + QStringLiteral(" can be written by group or others");
        if (current == path && (!S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)))
            return current + QStringLiteral(" is not an executable file");
        if (current != path && !S_ISDIR(info.st_mode))
            return current + QStringLiteral(" is not a folder");
        const QString parent = QFileInfo(current).path();
        if (current == places.trustedRoot || parent == current)
            return std::nullopt;
        current = parent;
    }
}

void checkScript(const QString &path, const ElevationPlaces &places) {
    if (const std::optional<QString> problem = scriptProblem(path, places)) {
        devLog(QStringLiteral("[network] Not running %1 as root: %2").arg(path, *problem));
        throw UnsafeScriptError();
    }
}

QCoro::Task<CommandResult> run(QStringList argv, std::chrono::milliseconds limit) {
    CommandResult result;
    if (argv.isEmpty())
        co_return result;
    const QString program = argv.takeFirst();
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        co_return result;
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(path);
    process->setArguments(argv);
    const bool started = co_await startProcess(*process);
    if (!started)
        co_return result;
    result.started = true;
    auto coro = qCoro(*process);
    const bool finished = co_await coro.waitForFinished(limit);
    if (!finished) {
        process->kill();
        process->waitForFinished(1000);
        result.output = QString::fromUtf8(process->readAll());
        co_return result;
    }
    result.output = QString::fromUtf8(process->readAll());
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return result;
}

bool inRange(const QString &entry, const PortRule &rule, QChar rangeMark) {
    const qsizetype mark = entry.indexOf(rangeMark);
    bool okLow = false, okHigh = false;
    if (mark < 0) {
        const int port = entry.toInt(&okLow);
        return okLow && port == rule.port;
    }
    const int low = entry.left(mark).toInt(&okLow);
    const int high = entry.mid(mark + 1).toInt(&okHigh);
    return okLow && okHigh && low <= rule.port && rule.port <= high;
}

// The value after "  key:" in firewalld's listings.
std::optional<QString> listingValue(const QString &line, QLatin1String key) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(key) || trimmed.size() <= key.size() || trimmed.at(key.size()) != QLatin1Char(':'))
        return std::nullopt;
    return trimmed.mid(key.size() + 1).trimmed();
}

QCoro::Task<std::optional<bool>> firewalldAllows(QList<PortRule> rules) {
    QStringList activeArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--get-active-zones")};
    const CommandResult active = co_await runCommand(activeArgv);
    QStringList zones = active.exitCode == 0 ? parseActiveZones(active.output) : QStringList();
    if (zones.isEmpty()) {
        QStringList defaultArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--get-default-zone")};
        const CommandResult fallback = co_await runCommand(defaultArgv);
        if (fallback.exitCode != 0 || fallback.output.trimmed().isEmpty())
            co_return std::nullopt;
        zones << fallback.output.trimmed();
    }
    for (const QString &zone : zones) {
        QStringList listArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--zone=") + zone, QStringLiteral("--list-all")};
        const CommandResult listed = co_await runCommand(listArgv);
        if (listed.exitCode != 0)
            co_return std::nullopt;
        const ZoneInfo info = parseZoneListing(listed.output);
        if (info.acceptsAll)
            continue;
        QStringList ports = info.ports;
        for (const QString &service : info.services) {
            QStringList serviceArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--info-service=") + service};
            const CommandResult described = co_await runCommand(serviceArgv);
            if (described.exitCode != 0)
                continue;
            for (const QString &line : described.output.split(QLatin1Char('\n')))
                if (const auto value = listingValue(line, QLatin1String("ports")))
                    ports << value->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        for (const PortRule &rule : rules)
            if (!portListCovers(ports, rule))
                co_return false;
    }
    co_return true;
}

// Desktop entries quote an argument in double quotes with `"`, `` ` ``, `$` and `\`
// escaped, then escape `\` once more as a string value; "%" is doubled for the field codes.
QString desktopExecQuoted(const QString &path) {
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c; // \" read as a string value is \\"
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QCoro::Task<CommandResult> runCommand(QStringList argv, int limitMs) {
    return run(std::move(argv), std::chrono::milliseconds(limitMs));
}

void setElevator(Elevator next) { elevator() = std::move(next); }

QCoro::Task<CommandResult> runElevated(QStringList argv) {
    const ElevationPlaces places = elevationPlaces();
    checkScript(argv.value(0), places);
    if (elevator())
        co_return co_await elevator()(std::move(argv));
    argv.prepend(places.pkexec);
    co_return co_await run(std::move(argv), kElevatedLimit);
}

void setElevationPlacesForTests(std::optional<ElevationPlaces> places) { placesForTests() = std::move(places); }

QList<PortRule> stationRules(int httpPort) {
    QList<PortRule> rules;
    if (httpPort > 0)
        rules.append(PortRule{httpPort, QStringLiteral("tcp")});
    rules.append(PortRule{kMdnsPort, QStringLiteral("udp")});
    rules.append(PortRule{kCapturePort, QStringLiteral("tcp")});
    return rules;
}

ZoneInfo parseZoneListing(const QString &listing) {
    ZoneInfo info;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        if (const auto target = listingValue(line, QLatin1String("target")))
            info.acceptsAll = *target == QLatin1String("ACCEPT");
        else if (const auto ports = listingValue(line, QLatin1String("ports")))
            info.ports = ports->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (const auto services = listingValue(line, QLatin1String("services")))
            info.services = services->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return info;
}

QStringList parseActiveZones(const QString &listing) {
    QStringList zones;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.at(0).isSpace())
            continue;
        // Later versions add "(default)" and the like after the name.
        const QString name = line.section(QLatin1Char(' '), 0, 0).trimmed();
        if (!name.isEmpty() && !zones.contains(name))
            zones << name;
    }
    return zones;
}

bool portListCovers(const QStringList &entries, const PortRule &rule) {
    for (const QString &entry : entries) {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        const QString protocol = slash < 0 ? QString() : entry.mid(slash + 1).toLower();
        if (!protocol.isEmpty() && protocol != rule.protocol)
            continue;
        const QString ports = slash < 0 ? entry : entry.left(slash);
        for (const QString &part : ports.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QChar mark = part.contains(QLatin1Char(':')) ? QLatin1Char(':') : QLatin1Char('-');
            if (inRange(part, rule, mark))
                return true;
        }
    }
    return false;
}

std::optional<bool> ufwAllows(const QString &statusVerbose, const QList<PortRule> &rules) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::optional<bool> active;
    bool incomingAllowed = false;
    QStringList allowed;
    for (const QString &raw : statusVerbose.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (const auto status = listingValue(line, QLatin1String("Status"))) {
            active = *status == QLatin1String("active");
            continue;
        }
        if (const auto defaults = listingValue(line, QLatin1String("Default"))) {
            incomingAllowed = defaults->contains(QLatin1String("allow (incoming)"));
            continue;
        }
        // "8080/tcp                   ALLOW IN    Anywhere"; IPv6 copies carry "(v6)".
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        const qsizetype action = words.indexOf(QStringLiteral("ALLOW"));
        if (action >= 1 && action + 1 < words.size() && words.at(action + 1) == QLatin1String("IN"))
            allowed << words.first();
    }
    if (!active)
        return std::nullopt;
    if (!*active || incomingAllowed)
        return true;
    for (const PortRule &rule : rules)
        if (!portListCovers(allowed, rule))
            return false;
    return true;
}

QCoro::Task<std::optional<bool>> firewallAllows(int httpPort) {
    const QList<PortRule> rules = stationRules(httpPort);
    QStringList stateArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--state")};
    const CommandResult state = co_await runCommand(stateArgv);
    if (state.exitCode == 0 && state.output.trimmed() == QLatin1String("running"))
        co_return co_await firewalldAllows(rules);
    QStringList ufwArgv{QStringLiteral("ufw"), QStringLiteral("status"), QStringLiteral("verbose")};
    const CommandResult ufw = co_await runCommand(ufwArgv);
    if (ufw.exitCode != 0) // missing, or not readable without root
        co_return std::nullopt;
    co_return ufwAllows(ufw.output, rules);
}

std::optional<QString> directLinkInterface() {
    const QHostAddress wanted(kDirectAddress);
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.type() != QNetworkInterface::Ethernet)
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip() == wanted)
                return iface.name();
    }
    return std::nullopt;
}

QString autostartEntryPath() {
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + kAutostartName + QStringLiteral(".desktop");
}

QByteArray autostartEntry(const QString &programPath) {
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Velloway\n"
                                         "Comment=Starts the print station at log-in\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopExecQuoted(programPath));
    return entry.toUtf8();
}

void writeAutostartEntry(const QString &programPath) {
    if (programPath.isEmpty() || !QDir::isAbsolutePath(programPath))
        throw std::runtime_error("the program path is not absolute");
    for (const QChar c : programPath)
        if (c.category() == QChar::Other_Control)
            throw std::runtime_error("the program path holds a control character");
    const QString path = autostartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw std::runtime_error("cannot create " + QFileInfo(path).path().toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntry(programPath)) < 0 || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

QString installedScript(const QString &name) {
    const ElevationPlaces places = elevationPlaces();
    const QString path = places.scriptsFolder + QLatin1Char('/') + name;
    checkScript(path, places);
    return path;
}

QString openNetworkSettings() {
    struct Choice {
        QString program;
        QStringList arguments;
    };
    const Choice choices[] = {{QStringLiteral("nm-connection-editor"), {}},
                              {QStringLiteral("gnome-control-center"), {QStringLiteral("network")}}};
    for (const Choice &choice : choices) {
        const QString path = QStandardPaths::findExecutable(choice.program);
        if (!path.isEmpty() && QProcess::startDetached(path, choice.arguments))
            return choice.program;
    }
    return {};
}

} // namespace netsetup
