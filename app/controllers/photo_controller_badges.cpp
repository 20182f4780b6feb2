// The badge-queue importer of PhotoController: every 5 s each enabled source of the
// "external-sources" store (an event's badge queue) is read over HTTPS; new submissions
// are downloaded, stored as photos of the event, printed as the queue asks, and the
// printed ones of a GET queue are confirmed back.
//
// Submissions carry no time of their own, so "since" moves to the queue's time only when no
// badge of the reply is still waiting for its download (one that failed in five polls in a
// row is given up, with a warning). Only a badge whose print went out is confirmed; one
// printed while the same reply comes again is confirmed again but never printed again.
//
// The queue address and password are stored sealed; they are opened only for the request
// and never logged (a logged address shows no query values).
#include "controllers/photo_controller.h"

#include "controllers/print_controller.h"
#include "models/event.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/secret_box.h"

#include <QImageReader>
#include <QPointer>
#include <QUrlQuery>

#include <set>

using nlohmann::ordered_json;

namespace {

struct Submission {
    std::optional<QString> id;
    std::optional<QString> badgeImageUrl;
    qint64 printCount = 0;
    bool printQueued = false;
};

struct QueueReply {
    std::vector<Submission> submissions;
    std::optional<QString> serverTime;
};

std::optional<QString> optionalTextOf(const ordered_json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        model_json::wrongKind(key, *it, "String");
    return model_json::fromJsonText(*it);
}

QueueReply readReply(const ordered_json &body) {
    if (!body.is_object())
        throw ModelTypeError("badge queue: expected a map");
    QueueReply reply;
    reply.serverTime = optionalTextOf(body, "serverTime");
    const auto list = body.find("submissions");
    if (list == body.end() || list->is_null())
        return reply;
    if (!list->is_array())
        model_json::wrongKind("submissions", *list, "List");
    for (const ordered_json &item : *list) {
        if (!item.is_object())
            throw ModelTypeError("\"submissions\": expected a list of maps");
        Submission s;
        s.id = optionalTextOf(item, "id");
        s.badgeImageUrl = optionalTextOf(item, "badgeImageUrl");
        if (const auto it = item.find("printCount"); it != item.end() && !it->is_null()) {
            const auto count = it->is_number_integer() ? std::optional<qint64>(it->get<qint64>()) : std::nullopt;
            if (!count)
                model_json::wrongKind("printCount", *it, "int");
            s.printCount = *count;
        }
        if (const auto it = item.find("printQueued"); it != item.end() && !it->is_null()) {
            if (!it->is_boolean())
                model_json::wrongKind("printQueued", *it, "bool");
            s.printQueued = it->get<bool>();
        }
        reply.submissions.push_back(std::move(s));
    }
    return reply;
}

// The address as it may appear in a log line: no query values, no user information.
QString addressForLog(QUrl url) {
    url.setUserInfo(QString());
    if (url.hasQuery()) {
        QUrlQuery query(url);
        QUrlQuery shown;
        for (const auto &[key, value] : query.queryItems())
            shown.addQueryItem(key, QStringLiteral("***"));
        url.setQuery(shown);
    }
    return url.toDisplayString();
}

QString replaceFirst(QString text, const QString &from, const QString &to) {
    const qsizetype at = text.indexOf(from);
    if (at >= 0)
        text.replace(at, from.size(), to);
    return text;
}

QString openSecret(const SecretBox &box, const ordered_json &source, const char *key) {
    const auto it = source.find(key);
    if (it == source.end() || !it->is_string())
        return {};
    return box.open(model_json::fromJsonText(*it)).value_or(QString());
}

} // namespace

bool PhotoController::isBadgeQueueAddress(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

QCoro::Task<void> PhotoController::_pollExternalSources() {
    if (_pollExternalBusy.value() || _disposed)
        co_return;
    _pollExternalBusy.set(true);
    QPointer<PhotoController> alive(this);
    try {
        const std::vector<DbRecord> sources = _db.store(externalSourcesStore).find();
        if (!sources.empty())
            devLog(QStringLiteral("[external] Found %1 external source(s)").arg(sources.size()));
        for (const DbRecord &record : sources) {
            const QString eventcode = record.key.toString();
            const auto enabled = record.value.is_object() ? record.value.find("enabled") : record.value.end();
            if (record.value.is_object() && enabled != record.value.end() && enabled->is_boolean() &&
                enabled->get<bool>()) {
                // Each source on its own: one that fails never keeps the others from their poll.
                try {
                    co_await _pollExternal(eventcode, record.value);
                } catch (const std::exception &e) {
                    if (alive)
                        devLog(QStringLiteral("[external] %1: ERROR %2").arg(eventcodeForLog(eventcode), errorMessage(e)));
                }
                if (!alive)
                    co_return;
            } else {
                devLog(QStringLiteral("[external] %1: skipped (disabled)").arg(eventcodeForLog(eventcode)));
            }
        }
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        devLog(QStringLiteral("[external] ERROR in _pollExternalSources: ") + errorMessage(e));
        devLogError(QStringLiteral("photo_controller@_pollExternalSources"), errorMessage(e));
    }
    if (alive)
        _pollExternalBusy.set(false);
}

QCoro::Task<void> PhotoController::_pollExternal(const QString &eventcodeArg, const ordered_json &sourceArg) {
    const QString eventcode = eventcodeArg;
    const ordered_json source = sourceArg;
    const QString code = eventcodeForLog(eventcode);
    QPointer<PhotoController> alive(this);
    const SecretBox box;
    const QString urlText = openSecret(box, source, "url");
    if (urlText.isEmpty()) {
        devLog(QStringLiteral("[external] %1: skipped (missing url)").arg(code));
        co_return;
    }
    const QUrl queueUrl(urlText, QUrl::StrictMode);
    if (!queueUrl.isValid() || queueUrl.host().isEmpty()) {
        devLog(QStringLiteral("[external] %1: skipped (the queue address cannot be read)").arg(code));
        co_return;
    }
    const QUrlQuery queueQuery(queueUrl);
    QString method = QStringLiteral("POST");
    if (const auto it = source.find("method"); it != source.end() && it->is_string())
        method = model_json::fromJsonText(*it);
    if (method == QLatin1String("POST") && queueQuery.hasQueryItem(QStringLiteral("apiKey")))
        method = QStringLiteral("GET");
    const QString password = openSecret(box, source, "password");
    if (method == QLatin1String("POST") && password.isEmpty()) {
        devLog(QStringLiteral("[external] %1: skipped (missing password for POST)").arg(code));
        co_return;
    }
    if (queueUrl.scheme() != QLatin1String("https")) {
        devLog(QStringLiteral("[external] %1: rejected (not HTTPS)").arg(code));
        co_return;
    }
    if (!acceptSourceEventcode(eventcode, QStringLiteral("a badge queue")))
        co_return;
    std::optional<QString> since;
    if (const auto it = source.find("since"); it != source.end() && it->is_string())
        since = model_json::fromJsonText(*it);
    const bool isGet = method == QLatin1String("GET");

    try {
        HttpRequestOptions options;
        options.timeoutMs = _timing.badgeRequestTimeoutMs;
        options.throwOnStatus = false;
        options.maxBodyBytes = 16 * 1024 * 1024;
        HttpClientResponse response;
        if (isGet) {
            QUrl url = queueUrl;
            url.setPath(replaceFirst(url.path(), QStringLiteral("/queue"), QStringLiteral("/photos")));
            QUrlQuery query(queueUrl);
            query.addQueryItem(QStringLiteral("limit"), QStringLiteral("50"));
            if (since)
                query.addQueryItem(QStringLiteral("since"), *since);
            url.setQuery(query);
            devLog(QStringLiteral("[external] %1: GET %2").arg(code, addressForLog(url)));
            response = co_await _sourceHttp->get(url, options);
        } else {
            ordered_json body{{"password", password.toStdString()}};
            if (since)
                body["since"] = since->toStdString();
            body["limit"] = 50;
            devLog(QStringLiteral("[external] %1: POST %2 (since: %3)")
                       .arg(code, addressForLog(queueUrl), since.value_or(QStringLiteral("null"))));
            response = co_await _sourceHttp->postJson(queueUrl, body, options);
        }
        if (!alive)
            co_return;
        devLog(QStringLiteral("[external] %1: response %2 (%3 bytes)").arg(code).arg(response.status).arg(response.body.size()));
        if (response.status != 200) {
            devLog(QStringLiteral("[external] %1: poll failed (%2): %3")
                       .arg(code)
                       .arg(response.status)
                       .arg(devlog::clientText(QString::fromUtf8(response.body).left(200), 200)));
            co_return;
        }
        const QueueReply reply = readReply(response.json());
        if (!reply.submissions.empty())
            devLog(QStringLiteral("[external] %1: found %2 submission(s)").arg(code).arg(reply.submissions.size()));
        const bool firstBatch = !isGet && !since;
        // Badges that failed to download, by id, with the polls in a row they failed in; and
        // the badges printed since "since" last moved, which a reply fetched again must not
        // print again.
        ordered_json tries = source.contains("badgeTries") && source.at("badgeTries").is_object() ? source.at("badgeTries")
                                                                                                : ordered_json::object();
        QStringList printed;
        if (const auto window = source.find("printedSince");
            window != source.end() && window->is_string() == since.has_value() &&
            (!since || model_json::fromJsonText(*window) == *since)) {
            if (const auto ids = source.find("printedIds"); ids != source.end() && ids->is_array())
                for (const ordered_json &id : *ids)
                    printed << model_json::textOf(id);
        }
        bool holdSince = false;
        const bool autoprint = _print && _print->autoprint.value();
        const QMap<QString, QString> sizeOverrides = getSizeOverrides(eventcode);
        QStringList confirm;
        bool addedAny = false;
        // Sends a badge's print; true when it went out.
        auto printBadge = [this, sizeOverrides](Photo photo, int copies) -> QCoro::Task<bool> {
            PrintRoadOptions printOptions;
            printOptions.sizeOverrides = sizeOverrides;
            const std::vector<Photo> toPrint{photo};
            auto job = _print->print(toPrint, copies, printOptions);
            const PrintRoadResult result = co_await std::move(job);
            co_return result.sent > 0;
        };
        // A badge's own copies; a queue adds no copies of the event's.
        auto badgeCopies = [](qint64 asked, const QString &id) {
            const AutoPrintCopies copies = autoPrintCopies(asked);
            if (copies.capped())
                devLog(QStringLiteral("[external] %1 copies of badge %2 capped at %3").arg(copies.asked).arg(id).arg(copies.copies));
            return copies.copies;
        };
        for (const Submission &s : reply.submissions) {
            if (!s.id || !s.badgeImageUrl || s.badgeImageUrl->isEmpty())
                continue;
            const QString id = *s.id;
            const QUrl imageUrl(*s.badgeImageUrl, QUrl::StrictMode);
            if (!imageUrl.isValid() || imageUrl.scheme() != QLatin1String("https")) {
                devLogError(QStringLiteral("photo_controller@_pollExternal"),
                            QStringLiteral("External photo rejected: not HTTPS (%1)").arg(devlog::clientText(*s.badgeImageUrl)));
                continue;
            }
            const bool queued = s.printQueued && s.printCount >= 1;
            if (_db.store(photoStore).contains(id)) {
                if (isGet && queued && printed.contains(id)) {
                    // Printed when this reply came before: only its confirmation may be missing.
                    confirm << id;
                } else if (isGet && queued && autoprint) {
                    if (const std::optional<Photo> stored = getPhoto(id)) {
                        devLog(QStringLiteral("[external] %1: reprinting queued photo %2 (%3 copies)").arg(code, id).arg(s.printCount));
                        auto job = printBadge(*stored, badgeCopies(s.printCount, id));
                        const bool sent = co_await std::move(job);
                        if (!alive)
                            co_return;
                        if (sent) {
                            confirm << id;
                            printed << id;
                        }
                    }
                }
                continue;
            }
            const QString fileName = imageUrl.path().section(QLatin1Char('/'), -1);
            const std::optional<QString> path = co_await _downloadPhoto(imageUrl, fileName, eventcode, id);
            if (!alive)
                co_return;
            if (!path) {
                int failed = 1;
                if (const auto it = tries.find(id.toStdString()); it != tries.end())
                    failed += int(model_json::integerValue(*it).value_or(0));
                if (failed < maxDownloadTries) {
                    // Held: "since" stays until this badge arrives or is given up.
                    tries[id.toStdString()] = failed;
                    holdSince = true;
                    devLog(QStringLiteral("[external] %1: badge %2 did not download (try %3 of %4); keeping since")
                               .arg(code, id)
                               .arg(failed)
                               .arg(maxDownloadTries));
                } else {
                    tries.erase(id.toStdString());
                    devLog(QStringLiteral("[external] %1: badge %2 failed to download %3 times; skipping it")
                               .arg(code, id)
                               .arg(failed));
                    emit warningRequested(QStringLiteral("Skipped photo %1 from the badge queue of %2: it did not download in %3 tries.")
                                              .arg(addressForLog(imageUrl), code)
                                              .arg(maxDownloadTries));
                }
                continue;
            }
            tries.erase(id.toStdString());
            qint64 width = 0, height = 0;
            QImageReader reader(*path);
            const QSize size = reader.size();
            if (size.isValid()) {
                width = size.width();
                height = size.height();
            } else {
                devLogError(QStringLiteral("photo_controller@_pollExternal"),
                            QStringLiteral("Failed to read image dimensions: ") + reader.errorString());
            }
            Photo photo;
            photo.id = id;
            photo.fileId = id;
            photo.address = *s.badgeImageUrl;
            photo.strip = false;
            photo.copies = badgeCopies(s.printQueued && s.printCount > 0 ? s.printCount : 1, id);
            photo.width = width;
            photo.height = height;
            photo.eventcode = eventcode;
            photo.timestamp = clock_now::nowUs();
            photo.imageType = QStringLiteral("photo");
            photo.source = PhotoSource::external;
            photo.path = *path;
            if (!_addPhoto(photo, true, true))
                continue;
            addedAny = true;
            if (!autoprint)
                continue;
            const bool print = isGet ? queued : !firstBatch;
            if (!print)
                continue;
            auto job = printBadge(getPhoto(id).value_or(photo), int(photo.copies));
            const bool sent = co_await std::move(job);
            if (!alive)
                co_return;
            // Only a badge whose print went out is confirmed: the queue offers the others again.
            if (isGet && sent) {
                confirm << id;
                printed << id;
            }
        }
        if (addedAny) {
            _refresh(_finder.value());
            _updateEventMetadata(eventcode);
        }
        if (isGet && !confirm.isEmpty()) {
            co_await _confirmBadgePrint(queueUrl, confirm);
            if (!alive)
                co_return;
        }
        // Counts of badges the queue no longer offers go.
        std::set<std::string> offered;
        for (const Submission &s : reply.submissions)
            if (s.id)
                offered.insert(s.id->toStdString());
        for (auto it = tries.begin(); it != tries.end();) {
            if (offered.count(it.key()))
                ++it;
            else
                it = tries.erase(it);
        }
        const bool moveSince = reply.serverTime && !reply.submissions.empty() && !holdSince;
        _db.transaction([&] {
            Store store = _db.store(externalSourcesStore);
            ordered_json record = store.get(eventcode).value_or(ordered_json::object());
            if (!record.is_object())
                return;
            if (tries.empty())
                record.erase(std::string("badgeTries"));
            else
                record["badgeTries"] = tries;
            if (moveSince) {
                record["since"] = reply.serverTime->toStdString();
                record.erase(std::string("printedSince"));
                record.erase(std::string("printedIds"));
            } else if (!printed.isEmpty()) {
                record["printedSince"] = model_json::toJson(since);
                ordered_json ids = ordered_json::array();
                for (const QString &id : std::as_const(printed))
                    ids.push_back(id.toStdString());
                record["printedIds"] = std::move(ids);
            }
            store.put(eventcode, record);
        });
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        devLog(QStringLiteral("[external] %1: ERROR %2").arg(code, errorMessage(e)));
        devLogError(QStringLiteral("photo_controller@_pollExternal"), errorMessage(e));
    }
}

QCoro::Task<void> PhotoController::_confirmBadgePrint(const QUrl &queueUrlArg, const QStringList &idsArg) {
    const QUrl queueUrl = queueUrlArg;
    const QStringList ids = idsArg;
    QUrl url = queueUrl;
    url.setPath(replaceFirst(replaceFirst(url.path(), QStringLiteral("/queue"), QStringLiteral("/confirm")),
                             QStringLiteral("/photos"), QStringLiteral("/confirm")));
    url.setQuery(QString());
    ordered_json body = ordered_json::object();
    const QUrlQuery query(queueUrl);
    if (query.hasQueryItem(QStringLiteral("apiKey")))
        body["apiKey"] = query.queryItemValue(QStringLiteral("apiKey"), QUrl::FullyDecoded).toStdString();
    ordered_json list = ordered_json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    body["submissionIds"] = std::move(list);
    devLog(QStringLiteral("[external] Confirming %1 submission(s) at %2").arg(ids.size()).arg(addressForLog(url)));
    try {
        HttpRequestOptions options;
        options.timeoutMs = 10'000;
        options.throwOnStatus = false;
        const HttpClientResponse response = co_await _sourceHttp->postJson(url, body, options);
        devLog(QStringLiteral("[external] Confirm response: %1").arg(response.status));
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[external] Confirm failed: ") + errorMessage(e));
    }
}
