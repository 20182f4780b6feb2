#pragma once

// The port the station's web server is bound to, for the set-up texts that name it (the
// firewall must let it in beside mDNS and the capture devices' port). None while the server
// has no port: the texts then speak of "its web port".

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class AppScope;

namespace station_web_port {

std::optional<int> bound(const AppScope *scope);
// Calls `changed` (in context) whenever the server starts, stops or moves to another port.
std::vector<QMetaObject::Connection> follow(const AppScope *scope, QObject *context, std::function<void()> changed);

} // namespace station_web_port
