#include "ui/settings/station_web_port.h"

#include "providers.h"
#include "server/web_server_controller.h"

namespace station_web_port {

namespace {
WebServerController *webServer(const AppScope *scope) {
    return scope ? qobject_cast<WebServerController *>(scope->webServerController()) : nullptr;
}
} // namespace

std::optional<int> bound(const AppScope *scope) {
    WebServerController *web = webServer(scope);
    if (!web || !web->isRunning.value() || web->port.value() <= 0)
        return std::nullopt;
    return web->port.value();
}

std::vector<QMetaObject::Connection> follow(const AppScope *scope, QObject *context, std::function<void()> changed) {
    std::vector<QMetaObject::Connection> connections;
    if (WebServerController *web = webServer(scope))
        for (ReactiveBase *source : std::initializer_list<ReactiveBase *>{&web->isRunning, &web->port})
            connections.push_back(QObject::connect(source, &ReactiveBase::changed, context, changed));
    return connections;
}

} // namespace station_web_port
