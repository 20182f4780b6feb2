// velloway-netsetup [--port N] [refresh | private | firewall | provision]
//
// The station's network set-up health on this machine: the host's network channel in this
// process, then a SetupHealthController refresh, printed field by field. With an action it
// runs that fix first (elevated through pkexec, which asks for the administrator's
// password) and prints the action log and the state after it. --port names the web
// server's port for the firewall check and fix (none: only mDNS and the capture port).
#include "controllers/setup_health_controller.h"
#include "network_channel.h"

#include "platform/leftover_work.h"
#include "platform/method_channel.h"
#include "tools/run_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QStringList>

#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr, "usage: velloway-netsetup [--port N] [refresh | private | firewall | provision]\n");
    return 2;
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

void print(const SetupHealthController &health) {
    const std::optional<bool> firewall = health.firewallAllowedValue();
    const EthernetSetupState ethernet = health.ethernetStateValue();
    const QString lines[] = {
        QStringLiteral("networkProfile:      %1 (%2)")
            .arg(health.networkProfile(), NetworkProfile::getProfileDescription(health.networkProfile())),
        QStringLiteral("firewallAllowed:     %1")
            .arg(firewall ? (*firewall ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null")),
        QStringLiteral("ethernet ipConfigured:   %1").arg(yesNo(ethernet.ipConfigured)),
        QStringLiteral("ethernet taskRegistered: %1").arg(yesNo(ethernet.taskRegistered)),
        QStringLiteral("ethernet adapter:        %1").arg(ethernet.adapter.value_or(QStringLiteral("(none)"))),
        QStringLiteral("ethernet partiallyConfigured: %1").arg(yesNo(ethernet.partiallyConfigured())),
        QStringLiteral("needsAttention:      %1").arg(yesNo(health.needsAttention())),
    };
    for (const QString &line : lines)
        std::printf("%s\n", qPrintable(line));
    if (!health.statusText().isEmpty())
        std::printf("statusText:\n%s\n", qPrintable(health.statusText()));
}

// The tool itself; its objects are gone when it returns.
int run() {
    QStringList args = QCoreApplication::arguments().mid(1);
    int port = 0;
    if (args.size() >= 2 && args.first() == QLatin1String("--port")) {
        bool ok = false;
        port = args.at(1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return usage();
        args = args.mid(2);
    }
    const QString action = args.value(0, QStringLiteral("refresh"));
    if (args.size() > 1)
        return usage();

    auto &registry = MethodChannelRegistry::instance();
    host::NetworkChannel network;
    network.bind(registry);

    QString error;
    auto created = runTask(SetupHealthController::create(), &error);
    if (!created || !*created) {
        std::fprintf(stderr, "velloway-netsetup: %s\n", qPrintable(error));
        return 1;
    }
    SetupHealthController &health = **created;
    health.httpPort = [port] { return port; };

    // The first refresh started with the controller.
    runTask([&health]() -> QCoro::Task<bool> {
        while (health.isRefreshing())
            co_await qCoro(&health, &SetupHealthController::isRefreshingChanged);
        co_return true;
    }(), &error);

    if (action == QLatin1String("private"))
        runTask([&health]() -> QCoro::Task<bool> { co_await health.setNetworkProfileToPrivate(); co_return true; }(), &error);
    else if (action == QLatin1String("firewall"))
        runTask([&health]() -> QCoro::Task<bool> { co_await health.addAppToFirewall(); co_return true; }(), &error);
    else if (action == QLatin1String("provision"))
        runTask([&health]() -> QCoro::Task<bool> { co_await health.runEthernetProvisioning(); co_return true; }(), &error);
    else if (action != QLatin1String("refresh"))
        return usage();
    if (!error.isEmpty())
        std::fprintf(stderr, "velloway-netsetup: %s\n", qPrintable(error));

    print(health);
    health.dispose();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int code = run();
    // What was left waiting as the tool's objects went ends now, before the process does.
    finishLeftoverWork();
    return code;
}
