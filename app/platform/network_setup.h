#pragma once

// The Linux side of the station's network set-up: what lets capture devices and phones
// reach it. Read-only probes run as the user; changes run as root through /usr/bin/pkexec,
// one prompt per change, always as an argument vector naming one of the station's own
// scripts where `make run` installs them (/usr/local/libexec/velloway/, owned by root),
// never a shell line, never a file the operator's user could change, and never a file
// written for the occasion.
//
//   firewall     firewalld when it runs, else ufw: the station's HTTP port (TCP), mDNS
//                (UDP 5353) and the capture devices' port (TCP 6000) must pass.
//   category     NetworkManager's connection.zone, else firewalld's zone of the interface
//                (read by the host's network channel); "private" is the "home" zone.
//   direct link  192.168.50.1/24 on a wired interface, and the XDG autostart entry
//                "QuillonVellowayAutoStart" that starts the station at log-in.
//
// Every probe answers with a neutral value instead of failing.

#include "platform/app_error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace netsetup {

inline const QString kDirectAddress = QStringLiteral("192.168.50.1");
inline const QString kAutostartName = QStringLiteral("QuillonVellowayAutoStart");
inline constexpr int kMdnsPort = 5353;    // UDP
inline constexpr int kCapturePort = 6000; // TCP
// The fixes for the category and the firewall; the provisioning script is its own file.
inline const QString kFixScript = QStringLiteral("network-setup.sh");
inline const QString kProvisioningScript = QStringLiteral("provision-ethernet.sh");
// Where the scripts that run as root are installed, and the program that runs them: fixed,
// never taken from the environment or PATH.
inline const QString kElevatedScriptsFolder = QStringLiteral("/usr/local/libexec/velloway");
inline const QString kPkexec = QStringLiteral("/usr/bin/pkexec");

// A script that is not where it must be, or that anyone but root could change (the file or
// a folder above it): it is never run as root. The reason is in the developer log.
class UnsafeScriptError : public AppError {
public:
    UnsafeScriptError() : AppError(QStringLiteral("Elevated command refused: the set-up script is not installed safely.")) {}
};

struct CommandResult {
    int exitCode = -1;
    QString output;      // standard output and error together, in the order written
    bool started = false; // false: the program is missing or could not be run
};

// Runs argv (program first) and waits for it, without blocking the event loop; a missing
// program or one that outlives limitMs gives started false / exit code -1.
QCoro::Task<CommandResult> runCommand(QStringList argv, int limitMs = 15000);

// How a change gets root: /usr/bin/pkexec followed by argv (exit code 126 or 127 when the
// operator dismisses or fails the prompt). argv[0] must be an installed script that passes
// the check of installedScript, done again right before it runs; otherwise
// UnsafeScriptError is thrown and nothing runs. Tests put a runner here that records the
// vector and runs it as it is (after the same check).
using Elevator = std::function<QCoro::Task<CommandResult>(QStringList argv)>;
void setElevator(Elevator elevator);
QCoro::Task<CommandResult> runElevated(QStringList argv);

// A port a firewall lets in: 8080/tcp.
struct PortRule {
    int port = 0;
    QString protocol;
    bool operator==(const PortRule &) const = default;
};
// The rules the station needs: httpPort/tcp (left out when 0), 5353/udp, 6000/tcp.
QList<PortRule> stationRules(int httpPort);

// Reads firewalld's `--list-all` of a zone: whether everything passes (target ACCEPT),
// its ports ("8080/tcp", ranges "6000-6010/tcp") and its services.
struct ZoneInfo {
    bool acceptsAll = false;
    QStringList ports;
    QStringList services;
};
ZoneInfo parseZoneListing(const QString &listing);
// Zone names out of `--get-active-zones` (the lines that are not indented).
QStringList parseActiveZones(const QString &listing);
// Whether `rule` is in a list of port entries: "8080/tcp", "6000-6010/tcp", and for ufw
// also "6000" (both protocols), "6000:6010/tcp" and "80,443/tcp".
bool portListCovers(const QStringList &entries, const PortRule &rule);
// `ufw status verbose`: true when the station's rules pass (inactive, incoming allowed by
// default, or ALLOW IN rules for each), false when one does not, none when unreadable.
std::optional<bool> ufwAllows(const QString &statusVerbose, const QList<PortRule> &rules);

// true: every station rule passes in every active zone; false: one does not; none: no
// firewall manager could be read.
QCoro::Task<std::optional<bool>> firewallAllows(int httpPort);

// The wired interface that holds 192.168.50.1, or none.
std::optional<QString> directLinkInterface();
// $XDG_CONFIG_HOME/autostart/QuillonVellowayAutoStart.desktop (~/.config when unset).
QString autostartEntryPath();
// The desktop entry that starts programPath at log-in; programPath is quoted as desktop
// entries require, so blanks, quotes or "%" in it stay part of the path.
QByteArray autostartEntry(const QString &programPath);
// Writes it (atomically); throws std::runtime_error with the reason.
void writeAutostartEntry(const QString &programPath);

// The path of an installed script (kFixScript, kProvisioningScript) in the scripts folder.
// Throws UnsafeScriptError unless it is a regular, executable file and it and every folder
// above it are owned by root, are no symbolic links and are not writable by group or others.
QString installedScript(const QString &name);

// Only for tests (nothing in the environment reaches it): the scripts folder, the folder
// where the ownership check stops (instead of "/"), the owner it expects (instead of root)
// and the pkexec to run. None restores the fixed places.
struct ElevationPlaces {
    QString scriptsFolder;
    QString trustedRoot;
    uint owner = 0;
    QString pkexec;
};
void setElevationPlacesForTests(std::optional<ElevationPlaces> places);

// Opens NetworkManager's connection editor, else GNOME's network settings, else nothing;
// never waits for the program. The program started, or empty.
QString openNetworkSettings();

} // namespace netsetup
