// The badge-queue importer of PhotoController: every 5 s the enabled sources of the
// "external-sources" store (each an event's badge queue) are read over HTTPS, all at once,
// so a queue that does not answer holds up no other; new submissions are downloaded,
// stored as photos of the event, printed as the queue asks, and the printed ones of a GET
// queue are confirmed back.
//
// Submissions carry no time of their own, so "since" moves to the queue's time only when no
// badge of the reply is still waiting for its download (one that failed in five polls in a
// row is given up, with a warning; one waiting for room on the disk counts no try). Only a
// badge whose print went out is confirmed; one printed while the same reply comes again is
// confirmed again but never printed again.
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

// A badge's own copies; a queue adds no copies of the event's.
int badgeCopies(qint64 asked, const QString &id) {
    const AutoPrintCopies copies = autoPrintCopies(asked);
    if (copies.capped())
        devLog(QStringLiteral("[external] %1 copies of badge %2 capped at %3").arg(copies.asked).arg(id).arg(copies.copies));
    return copies.copies;
}

// One poll of one badge queue: the source as read when the poll began, its reply, and what
// the poll owes the queue (confirmations) and the source's record (download tries, prints).
// PhotoController::_pollExternal runs its steps in order.
class BadgePoll {
public:
    BadgePoll(PhotoController &pc, HttpClient &http, PrintController *print, const QString &eventcode,
              const ordered_json &source)
        : _pc(pc), _alive(&pc), _http(http), _print(print), _eventcode(eventcode), _code(eventcodeForLog(eventcode)),
          _source(source) {}

    const QString &eventcode() const { return _eventcode; }
    // The event code as a log line shows it.
    const QString &code() const { return _code; }
    bool addedAny() const { return _addedAny; }

    // The steps, in order.
    bool readSource();
    QCoro::Task<bool> fetchQueue();
    QCoro::Task<void> takeSubmissions();
    QCoro::Task<void> confirmPrinted();
    void writeRecord();

private:
    void recallEarlierPolls();
    std::optional<QUrl> usableImage(const Submission &s) const;
    QCoro::Task<void> offeredAgain(const Submission &s);
    QCoro::Task<std::optional<QString>> download(const QString &idArg, const QUrl &imageArg);
    void downloadFailed(const QString &id, const QUrl &image);
    std::optional<Photo> store(const Submission &s, const QString &path);
    QCoro::Task<void> printNew(const Submission &s, const Photo &photoArg);
    QCoro::Task<bool> sendPrint(const Photo &photoArg, int copies);

    PhotoController &_pc;
    QPointer<PhotoController> _alive;
    HttpClient &_http;
    PrintController *_print;
    const QString _eventcode;
    const QString _code;
    const ordered_json _source;

    QUrl _queueUrl;
    QString _password;
    bool _isGet = false;
    std::optional<QString> _since;
    // A POST queue's first reply is stored without printing.
    bool _firstBatch = false;
    QueueReply _reply;

    bool _autoprint = false;
    QMap<QString, QString> _sizeOverrides;
    // Badges that failed to download, by id, with the polls in a row they failed in; and
    // the badges printed since "since" last moved, which a reply fetched again must not
    // print again.
    ordered_json _tries = ordered_json::object();
    QStringList _printed;
    bool _holdSince = false;
    QStringList _confirm;
    bool _addedAny = false;
};

// The queue's address, method, password and "since"; false, logged, when the source is not
// polled.
bool BadgePoll::readSource() {
    const SecretBox box;
    const QString urlText = openSecret(box, _source, "url");
    if (urlText.isEmpty()) {
        devLog(QStringLiteral("[external] %1: skipped (missing url)").arg(_code));
        return false;
    }
    _queueUrl = QUrl(urlText, QUrl::StrictMode);
    if (!_queueUrl.isValid() || _queueUrl.host().isEmpty()) {
        devLog(QStringLiteral("[external] %1: skipped (the queue address cannot be read)").arg(_code));
        return false;
    }
    QString method = QStringLiteral("POST");
    if (const auto it = _source.find("method"); it != _source.end() && it->is_string())
        method = model_json::fromJsonText(*it);
    if (method == QLatin1String("POST") && QUrlQuery(_queueUrl).hasQueryItem(QStringLiteral("apiKey")))
        method = QStringLiteral("GET");
    _password = openSecret(box, _source, "password");
    if (method == QLatin1String("POST") && _password.isEmpty()) {
        devLog(QStringLiteral("[external] %1: skipped (missing password for POST)").arg(_code));
        return false;
    }
    if (_queueUrl.scheme() != QLatin1String("https")) {
        devLog(QStringLiteral("[external] %1: rejected (not HTTPS)").arg(_code));
        return false;
    }
    if (!acceptSourceEventcode(_eventcode, QStringLiteral("a badge queue")))
        return false;
    if (const auto it = _source.find("since"); it != _source.end() && it->is_string())
        _since = model_json::fromJsonText(*it);
    _isGet = method == QLatin1String("GET");
    _firstBatch = !_isGet && !_since;
    return true;
}

// Asks the queue for what it holds since "since"; false, logged, when it does not answer 200.
QCoro::Task<bool> BadgePoll::fetchQueue() {
    HttpRequestOptions options;
    options.timeoutMs = _pc.timing().badgeRequestTimeoutMs;
    options.throwOnStatus = false;
    options.maxBodyBytes = 16 * 1024 * 1024;
    HttpClientResponse response;
    if (_isGet) {
        QUrl url = _queueUrl;
        url.setPath(replaceFirst(url.path(), QStringLiteral("/queue"), QStringLiteral("/photos")));
        QUrlQuery query(_queueUrl);
        query.addQueryItem(QStringLiteral("limit"), QStringLiteral("50"));
        if (_since)
            query.addQueryItem(QStringLiteral("since"), *_since);
        url.setQuery(query);
        devLog(QStringLiteral("[external] %1: GET %2").arg(_code, addressForLog(url)));
        auto request = _http.get(url, options);
        response = co_await std::move(request);
    } else {
        ordered_json body{{"password", _password.toStdString()}};
        if (_since)
            body["since"] = _since->toStdString();
        body["limit"] = 50;
        devLog(QStringLiteral("[external] %1: POST %2 (since: %3)")
                   .arg(_code, addressForLog(_queueUrl), _since.value_or(QStringLiteral("null"))));
        auto request = _http.postJson(_queueUrl, body, options);
        response = co_await std::move(request);
    }
    if (!_alive)
        co_return false;
    devLog(QStringLiteral("[external] %1: response %2 (%3 bytes)").arg(_code).arg(response.status).arg(response.body.size()));
    if (response.status != 200) {
        devLog(QStringLiteral("[external] %1: poll failed (%2): %3")
                   .arg(_code)
                   .arg(response.status)
                   .arg(devlog::clientText(QString::fromUtf8(response.body).left(200), 200)));
        co_return false;
    }
    _reply = readReply(response.json());
    if (!_reply.submissions.empty())
        devLog(QStringLiteral("[external] %1: found %2 submission(s)").arg(_code).arg(_reply.submissions.size()));
    co_return true;
}

// What the source's record remembers of earlier polls: download tries, and the badges
// printed while "since" stood where it stands.
void BadgePoll::recallEarlierPolls() {
    if (const auto tries = _source.find("badgeTries"); tries != _source.end() && tries->is_object())
        _tries = *tries;
    if (const auto window = _source.find("printedSince");
        window != _source.end() && window->is_string() == _since.has_value() &&
        (!_since || model_json::fromJsonText(*window) == *_since)) {
        if (const auto ids = _source.find("printedIds"); ids != _source.end() && ids->is_array())
            for (const ordered_json &id : *ids)
                _printed << model_json::textOf(id);
    }
}

// Each submission of the reply in order: a new badge is downloaded, stored and printed as
// the queue asks; one stored already may still be owed a print or a confirmation.
QCoro::Task<void> BadgePoll::takeSubmissions() {
    recallEarlierPolls();
    _autoprint = _print && _print->autoprint.value();
    _sizeOverrides = _pc.getSizeOverrides(_eventcode);
    for (const Submission &s : _reply.submissions) {
        const std::optional<QUrl> image = usableImage(s);
        if (!image)
            continue;
        if (_pc.database().store(PhotoController::photoStore).contains(*s.id)) {
            auto again = offeredAgain(s);
            co_await std::move(again);
            if (!_alive)
                co_return;
            continue;
        }
        auto downloading = download(*s.id, *image);
        const std::optional<QString> path = co_await std::move(downloading);
        if (!_alive)
            co_return;
        if (!path)
            continue;
        const std::optional<Photo> photo = store(s, *path);
        if (!photo)
            continue;
        auto printing = printNew(s, *photo);
        co_await std::move(printing);
        if (!_alive)
            co_return;
    }
}

// The submission's image address; none for a submission without an id or image, or with an
// image that is not https (logged).
std::optional<QUrl> BadgePoll::usableImage(const Submission &s) const {
    if (!s.id || !s.badgeImageUrl || s.badgeImageUrl->isEmpty())
        return std::nullopt;
    const QUrl image(*s.badgeImageUrl, QUrl::StrictMode);
    if (!image.isValid() || image.scheme() != QLatin1String("https")) {
        devLogError(QStringLiteral("photo_controller@_pollExternal"),
                    QStringLiteral("External photo rejected: not HTTPS (%1)").arg(devlog::clientText(*s.badgeImageUrl)));
        return std::nullopt;
    }
    return image;
}

// A badge stored already that a GET queue still asks to print: printed when this reply came
// before, it only needs its confirmation; otherwise it is printed again (while auto-print is
// on) and confirmed once the print went out.
QCoro::Task<void> BadgePoll::offeredAgain(const Submission &s) {
    const QString id = *s.id;
    const qint64 count = s.printCount;
    if (!_isGet || !(s.printQueued && count >= 1))
        co_return;
    if (_printed.contains(id)) {
        _confirm << id;
        co_return;
    }
    if (!_autoprint)
        co_return;
    const std::optional<Photo> stored = _pc.getPhoto(id);
    if (!stored)
        co_return;
    devLog(QStringLiteral("[external] %1: reprinting queued photo %2 (%3 copies)").arg(_code, id).arg(count));
    auto sending = sendPrint(*stored, badgeCopies(count, id));
    const bool sent = co_await std::move(sending);
    if (!_alive)
        co_return;
    if (sent) {
        _confirm << id;
        _printed << id;
    }
}

// The badge's image into the event's folder under the last segment of its path; null when
// it did not come. While the disk is short of room it waits for a later poll, holding
// "since", without counting a try (the shortage is logged and told by the disk's room).
QCoro::Task<std::optional<QString>> BadgePoll::download(const QString &idArg, const QUrl &imageArg) {
    const QString id = idArg;
    const QUrl image = imageArg;
    const QString fileName = image.path().section(QLatin1Char('/'), -1);
    std::optional<QString> path;
    try {
        auto downloading = _pc._downloadPhoto(image, fileName, _eventcode, id);
        path = co_await std::move(downloading);
    } catch (const NoRoomError &) {
        _holdSince = true;
        co_return std::nullopt;
    }
    if (!_alive)
        co_return std::nullopt;
    if (path)
        _tries.erase(id.toStdString());
    else
        downloadFailed(id, image);
    co_return path;
}

// One more poll in a row in which the badge did not download: "since" waits for it until it
// is given up, with a warning.
void BadgePoll::downloadFailed(const QString &id, const QUrl &image) {
    int failed = 1;
    if (const auto it = _tries.find(id.toStdString()); it != _tries.end())
        failed += int(model_json::integerValue(*it).value_or(0));
    if (failed < PhotoController::maxDownloadTries) {
        _tries[id.toStdString()] = failed;
        _holdSince = true;
        devLog(QStringLiteral("[external] %1: badge %2 did not download (try %3 of %4); keeping since")
                   .arg(_code, id)
                   .arg(failed)
                   .arg(PhotoController::maxDownloadTries));
        return;
    }
    _tries.erase(id.toStdString());
    devLog(QStringLiteral("[external] %1: badge %2 failed to download %3 times; skipping it").arg(_code, id).arg(failed));
    emit _pc.warningRequested(QStringLiteral("Skipped photo %1 from the badge queue of %2: it did not download in %3 tries.")
                                  .arg(addressForLog(image), _code)
                                  .arg(PhotoController::maxDownloadTries));
}

// The downloaded badge as a photo of the event; none when it was stored already.
std::optional<Photo> BadgePoll::store(const Submission &s, const QString &path) {
    const QString id = *s.id;
    qint64 width = 0, height = 0;
    QImageReader reader(path);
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
    photo.eventcode = _eventcode;
    photo.timestamp = clock_now::nowUs();
    photo.imageType = QStringLiteral("photo");
    photo.source = PhotoSource::external;
    photo.path = path;
    if (!_pc._addPhoto(photo, true, true))
        return std::nullopt;
    _addedAny = true;
    return photo;
}

// A new badge prints while auto-print is on: from a GET queue when the queue asks for it,
// from a POST queue unless it came in the queue's first reply.
QCoro::Task<void> BadgePoll::printNew(const Submission &s, const Photo &photoArg) {
    const Photo photo = photoArg;
    const bool queued = s.printQueued && s.printCount >= 1;
    if (!_autoprint || !(_isGet ? queued : !_firstBatch))
        co_return;
    const Photo stored = _pc.getPhoto(photo.id).value_or(photo);
    auto sending = sendPrint(stored, int(photo.copies));
    const bool sent = co_await std::move(sending);
    if (!_alive)
        co_return;
    // Only a badge whose print went out is confirmed: the queue offers the others again.
    if (_isGet && sent) {
        _confirm << photo.id;
        _printed << photo.id;
    }
}

// Sends a badge's print with the event's size overrides; true when it went out.
QCoro::Task<bool> BadgePoll::sendPrint(const Photo &photoArg, int copies) {
    PrintRoadOptions printOptions;
    printOptions.sizeOverrides = _sizeOverrides;
    const std::vector<Photo> toPrint{photoArg};
    auto job = _print->print(toPrint, copies, printOptions);
    const PrintRoadResult result = co_await std::move(job);
    co_return result.sent > 0;
}

// The badges whose print went out, confirmed back to a GET queue.
QCoro::Task<void> BadgePoll::confirmPrinted() {
    if (!_isGet || _confirm.isEmpty())
        co_return;
    auto confirming = _pc._confirmBadgePrint(_queueUrl, _confirm);
    co_await std::move(confirming);
}

// The source's record after the poll: its download tries, and either "since" moved to the
// queue's time or the badges printed while it waits.
void BadgePoll::writeRecord() {
    // Counts of badges the queue no longer offers go.
    std::set<std::string> offered;
    for (const Submission &s : _reply.submissions)
        if (s.id)
            offered.insert(s.id->toStdString());
    for (auto it = _tries.begin(); it != _tries.end();) {
        if (offered.count(it.key()))
            ++it;
        else
            it = _tries.erase(it);
    }
    const bool moveSince = _reply.serverTime && !_reply.submissions.empty() && !_holdSince;
    Database &db = _pc.database();
    db.transaction([&] {
        Store store = db.store(PhotoController::externalSourcesStore);
        ordered_json record = store.get(_eventcode).value_or(ordered_json::object());
        if (!record.is_object())
            return;
        if (_tries.empty())
            record.erase(std::string("badgeTries"));
        else
            record["badgeTries"] = _tries;
        if (moveSince) {
            record["since"] = _reply.serverTime->toStdString();
            record.erase(std::string("printedSince"));
            record.erase(std::string("printedIds"));
        } else if (!_printed.isEmpty()) {
            record["printedSince"] = model_json::toJson(_since);
            ordered_json ids = ordered_json::array();
            for (const QString &id : std::as_const(_printed))
                ids.push_back(id.toStdString());
            record["printedIds"] = std::move(ids);
        }
        store.put(_eventcode, record);
    });
}

// One source's poll on its own: whatever fails ends only that source's poll.
QCoro::Task<void> pollOnItsOwn(PhotoController &pc, QString eventcode, ordered_json source) {
    QPointer<PhotoController> alive(&pc);
    try {
        auto polling = pc._pollExternal(eventcode, source);
        co_await std::move(polling);
    } catch (const std::exception &e) {
        if (alive)
            devLog(QStringLiteral("[external] %1: ERROR %2").arg(eventcodeForLog(eventcode), errorMessage(e)));
    }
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
    // The sources are polled at the same time, each within its own time limit: a queue that
    // does not answer delays no other. The round ends when every poll it started has ended.
    std::vector<QCoro::Task<void>> polls;
    try {
        const std::vector<DbRecord> sources = _db.store(externalSourcesStore).find();
        if (!sources.empty())
            devLog(QStringLiteral("[external] Found %1 external source(s)").arg(sources.size()));
        for (const DbRecord &record : sources) {
            const QString eventcode = record.key.toString();
            const auto enabled = record.value.is_object() ? record.value.find("enabled") : record.value.end();
            if (record.value.is_object() && enabled != record.value.end() && enabled->is_boolean() &&
                enabled->get<bool>())
                polls.push_back(pollOnItsOwn(*this, eventcode, record.value));
            else
                devLog(QStringLiteral("[external] %1: skipped (disabled)").arg(eventcodeForLog(eventcode)));
        }
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[external] ERROR in _pollExternalSources: ") + errorMessage(e));
        devLogError(QStringLiteral("photo_controller@_pollExternalSources"), errorMessage(e));
    }
    for (QCoro::Task<void> &poll : polls) {
        co_await std::move(poll);
        if (!alive)
            co_return;
    }
    _pollExternalBusy.set(false);
}

QCoro::Task<void> PhotoController::_pollExternal(const QString &eventcodeArg, const ordered_json &sourceArg) {
    QPointer<PhotoController> alive(this);
    // The poll keeps its own copies of the event code and the source (HACKING.md).
    BadgePoll poll(*this, *_sourceHttp, _print, eventcodeArg, sourceArg);
    if (!poll.readSource())
        co_return;
    try {
        auto fetching = poll.fetchQueue();
        const bool fetched = co_await std::move(fetching);
        if (!alive || !fetched)
            co_return;
        auto taking = poll.takeSubmissions();
        co_await std::move(taking);
        if (!alive)
            co_return;
        if (poll.addedAny()) {
            _refresh(_finder.value());
            _updateEventMetadata(poll.eventcode());
        }
        auto confirming = poll.confirmPrinted();
        co_await std::move(confirming);
        if (!alive)
            co_return;
        poll.writeRecord();
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        devLog(QStringLiteral("[external] %1: ERROR %2").arg(poll.code(), errorMessage(e)));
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
