// The REST API's JSON answers, its body reader and small readers of bodies; kept apart
// from the routes so the fuzzer builds them alone.
#include "server/routes/router.h"

#include "models/bounded_json.h"

using nlohmann::ordered_json;

http::Response jsonResponse(const ordered_json &data, int status) {
    return jsonTextResponse(QByteArray::fromStdString(data.dump()), status);
}

QCoro::Task<http::Response> answerNow(http::Response response) { co_return response; }

http::Response jsonTextResponse(QByteArray json, int status) {
    return http::Response(status, std::move(json), "application/json; charset=utf-8");
}

http::Response badRequest(const std::string &message) { return jsonResponse({{"error", message}}, 400); }

bool isJsonContentType(const QByteArray &contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray type = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    return type == "application/json";
}

ordered_json parseJsonBytes(const QByteArray &body) {
    if (body.isEmpty())
        return ordered_json::object();
    ordered_json value;
    try {
        // The parser checks UTF-8: a malformed sequence is a parse error. Nesting is
        // bounded: storing or answering a value walks it recursively.
        value = bounded_json::parse(body.constBegin(), body.constEnd(), bounded_json::kMaxDepth);
    } catch (const ordered_json::parse_error &) {
        throw BadRequestException(QStringLiteral("Invalid JSON body"));
    } catch (const bounded_json::TooDeep &) {
        throw BadRequestException(QStringLiteral("Invalid JSON body"));
    } catch (const std::exception &) {
        throw BadRequestException(QStringLiteral("Failed to parse request body"));
    }
    if (!value.is_object())
        throw BadRequestException(QStringLiteral("Failed to parse request body"));
    return value;
}

namespace api_json {

namespace {

[[noreturn]] void wrongKind(const char *key, const char *kind) {
    throw BadRequestException(QStringLiteral("%1 must be %2").arg(QLatin1String(key), QLatin1String(kind)));
}

// The value of key; null when it is absent or null. A value of another kind than `is` asks
// for is refused, naming the key.
const ordered_json *present(const ordered_json &body, const char *key, bool (ordered_json::*is)() const noexcept,
                            const char *kind) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return nullptr;
    if (!((*it).*is)())
        wrongKind(key, kind);
    return &*it;
}

} // namespace

std::optional<QString> optionalText(const ordered_json &body, const char *key) {
    const ordered_json *value = present(body, key, &ordered_json::is_string, "a string");
    return value ? std::optional<QString>(QString::fromStdString(value->get<std::string>())) : std::nullopt;
}

std::optional<bool> optionalBool(const ordered_json &body, const char *key) {
    const ordered_json *value = present(body, key, &ordered_json::is_boolean, "a boolean");
    return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

const ordered_json *optionalObject(const ordered_json &body, const char *key) {
    return present(body, key, &ordered_json::is_object, "an object");
}

std::optional<qint64> optionalInteger(const ordered_json &body, const char *key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer() && !it->is_string())
        wrongKind(key, "an integer");
    if (const std::optional<qint64> number = looseInteger(*it))
        return number;
    wrongKind(key, "an integer");
}

std::optional<qint64> looseInteger(const ordered_json &value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_null())
        return std::nullopt;
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                           : QString::fromStdString(value.dump());
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

ordered_json textArray(const QStringList &list) {
    ordered_json out = ordered_json::array();
    for (const QString &text : list)
        out.push_back(text.toStdString());
    return out;
}

ordered_json textOrNull(const std::optional<QString> &text) {
    return text ? ordered_json(text->toStdString()) : ordered_json(nullptr);
}

} // namespace api_json

QCoro::Task<ordered_json> parseJsonBody(http::Request &request) {
    if (!isJsonContentType(request.headerValue("content-type")))
        throw http::StatusError(415, QStringLiteral("Content-Type must be application/json"));
    const BadRequestException tooLarge(QStringLiteral("Request body too large (max 100KB)"));
    // A declared length over the limit is refused before a byte is read (the server then
    // closes the connection after the answer).
    if (request.declaredOver(kMaxJsonBodyBytes))
        throw tooLarge;
    QByteArray body;
    while (std::optional<QByteArray> chunk = co_await request.readChunk()) {
        body.append(*chunk);
        if (body.size() > kMaxJsonBodyBytes)
            throw tooLarge;
    }
    co_return parseJsonBytes(body);
}
