#pragma once
// A whole station started by a screenshot program or a benchmark that reaches nothing
// outside this machine: a throw-away home, the remote configuration and the cloud probe on
// a closed loopback port, no subnet scan, no analytics and no web server.

#include "platform/log.h"
#include "providers.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

namespace testing_support {

inline quint16 closedLoopbackPort() {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return closed.serverPort();
}

inline void useOfflineHome(const QString &home) {
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
    qputenv("VELLOWAY_REMOTE_CONFIG_URL",
            QStringLiteral("http://127.0.0.1:%1/config.json").arg(closedLoopbackPort()).toLocal8Bit());
    qputenv("VELLOWAY_ASSETS_DIR", QByteArray(VELLOWAY_SOURCE_DIR "/app/assets"));
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    devlog::setFileEnabled(false);
}

// Options for such a station; the cloud address stays the stored one when keepCloud is set
// (a fake cloud the program serves on loopback).
inline AppScopeOptions offlineStationOptions(bool keepCloud = false) {
    AppScopeOptions options;
    if (!keepCloud) {
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        options.apiAddress = [closed] { return std::optional<QString>(closed); };
    }
    options.analytics = AnalyticsSettings();
    options.startWebServer = false;
    options.connectivity.followNetworkChanges = false;
    return options;
}

} // namespace testing_support
