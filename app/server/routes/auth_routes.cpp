#include "server/routes/auth_routes.h"

#include "platform/app_error.h"
#include "controllers/quillon_api_controller.h"
#include "models/event.h"
#include "server/routes/router.h"

using nlohmann::ordered_json;

namespace {

ordered_json userJson(const std::optional<User> &user) {
    if (!user)
        return nullptr;
    return {{"id", user->id ? ordered_json(*user->id) : ordered_json(nullptr)},
            {"name", api_json::textOrNull(user->name)},
            {"email", api_json::textOrNull(user->email)}};
}

// The account as the routes report it: null unless the lookup is in and succeeded.
ordered_json currentUser(const QuillonApiController &api) {
    if (!api.user.isReady() || !api.user.value())
        return nullptr;
    return userJson(*api.user.value());
}

http::Response failed(const char *prefix, const std::exception &error) {
    return jsonResponse({{"error", (QString::fromLatin1(prefix) + failureText(error)).toStdString()}}, 500);
}

// A required text field: absent, null or empty answers 400 with message.
std::optional<http::Response> requireText(const ordered_json &body, const char *key, const char *message,
                                          QString &out) {
    const std::optional<QString> text = api_json::optionalText(body, key);
    if (!text || text->isEmpty())
        return jsonResponse({{"error", message}}, 400);
    out = *text;
    return std::nullopt;
}

} // namespace

http::Router authRoutes(QuillonApiController &apiRef, Database *database) {
    QuillonApiController *api = &apiRef;
    http::Router r;

    r.get(QStringLiteral("/status"), [api](http::Request &) -> QCoro::Task<http::Response> {
        ordered_json user = nullptr;
        ordered_json apiUrl = nullptr;
        // Each read on its own: a failed user lookup still reports the address.
        try {
            user = currentUser(*api);
        } catch (const std::exception &) {
        }
        try {
            if (api->apiUrl.isReady() && api->apiUrl.value())
                apiUrl = api->apiUrl.value()->toStdString();
        } catch (const std::exception &) {
        }
        co_return jsonResponse({{"isAuthenticated", api->isAuthenticated.value()}, {"user", user}, {"apiUrl", apiUrl}});
    });

    r.post(QStringLiteral("/login"), [api](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        QString email, password;
        if (auto refused = requireText(body, "email", "email is required", email))
            co_return std::move(*refused);
        if (auto refused = requireText(body, "password", "password is required", password))
            co_return std::move(*refused);
        try {
            const std::optional<QString> message = co_await api->login(email, password);
            if (message)
                co_return jsonResponse({{"error", message->toStdString()}}, 401);
            co_await api->refreshUser();
            if (api->user.isFailed())
                throw AppError(api->user.error());
            co_return jsonResponse({{"success", true}, {"user", currentUser(*api)}});
        } catch (const std::exception &e) {
            co_return failed("Login failed: ", e);
        }
    });

    r.post(QStringLiteral("/logout"), [api](http::Request &) -> QCoro::Task<http::Response> {
        try {
            co_await api->logout();
            co_return jsonResponse({{"success", true}});
        } catch (const std::exception &e) {
            co_return failed("Logout failed: ", e);
        }
    });

    r.get(QStringLiteral("/watching"), [api](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"watching", api_json::textArray(api->watchingEventcodes().value())}});
    });

    r.put(QStringLiteral("/watching/<eventcode>"), [api, database](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        // Watching is of the cloud's events: never the phones' own.
        if (!acceptSourceEventcode(code, QStringLiteral("the web API")))
            co_return badRequest("Invalid event code");
        const ordered_json body = co_await parseJsonBody(request);
        const std::optional<bool> watch = api_json::optionalBool(body, "watch");
        if (!watch)
            co_return jsonResponse({{"error", "watch (boolean) is required"}}, 400);
        const bool wanted = *watch;
        // A code watched before its event went away can still be let go.
        if (wanted || !api->isWatching(code))
            if (std::optional<http::Response> refused = refusedEventCode(database, code))
                co_return std::move(*refused);
        if (wanted && !api->mayWatch(code))
            co_return badRequest(QuillonApiController::tooManyWatchedText.toStdString());
        try {
            if (wanted != api->isWatching(code))
                api->toggleWatchingEvent(code);
            co_return jsonResponse({{"success", true}, {"watching", api_json::textArray(api->watchingEventcodes().value())}});
        } catch (const std::exception &e) {
            co_return failed("Failed to update watching: ", e);
        }
    });

    r.post(QStringLiteral("/search-events"), [api](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        QString query;
        if (auto refused = requireText(body, "query", "query is required", query))
            co_return std::move(*refused);
        if (!api->isAuthenticated.value())
            co_return jsonResponse({{"error", "Not authenticated"}}, 401);
        try {
            const std::vector<Event> found = co_await api->searchEvents(query);
            ordered_json events = ordered_json::array();
            for (const Event &event : found)
                events.push_back({{"eventcode", event.eventcode.toStdString()}, {"name", event.name.toStdString()}});
            co_return jsonResponse({{"events", events}});
        } catch (const std::exception &e) {
            co_return failed("Search failed: ", e);
        }
    });
    return r;
}
