/*
 * Runs a cpp-httplib server on the loopback interface in its own thread and answers a photo-event
 * API from accounts, events, photos and collections that callers add under one mutex. Every
 * request goes through route, which records it, applies any matching route fault and the global
 * latency, then splits the encoded target into decoded segments and dispatches on method and path
 * shape. Image downloads and the root answer anyone, login checks a password, and every other
 * route needs a Bearer token of a known account. Faults come from maps keyed by path prefix or
 * image file name and are counted down on each hit, and image downloads stream in chunks while an
 * atomic counter tracks how many are in flight at once.
 */
#include "fake_cloud.h"

#include "models/iso_time.h"
#include "tests/support/sample_photo.h"

#include <httplib.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace fake_cloud {

namespace {

// Converters between the Qt strings the data is kept in and the std::string that httplib and the
// JSON library take.
std::string s(const QString &text) { return text.toStdString(); }
QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// Names are compared case-insensitively and the first match in multimap order wins; an absent
// header and an empty one both give an empty string.
std::string Request::header(const std::string &name) const {
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

// Gives the value of an entry with that key, or an empty string when there is none.
std::string Request::param(const std::string &name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

QByteArray jpeg(int width, int height, int seed, int quality) {
    return sample_photo::jpegBytes(sample_photo::wavyPhoto(width, height, quint32(seed)), quality);
}

// A keep-alive count of 1 closes each connection after one request; the idle keep-alive timeout is
// one second either way.
FakeCloud::FakeCloud(bool keepAlive, int port) : _server(std::make_unique<httplib::Server>()) {
    if (!keepAlive)
        _server->set_keep_alive_max_count(1);
    else
        _server->set_keep_alive_max_count(100000);
    _server->set_keep_alive_timeout(1);
    // One thread per kept-alive connection: enough for curl's 50 parallel transfers.
    _server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Every GET, POST and DELETE on any path reaches the one route method.
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { route(req, res); };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Delete(".*", handler);
    // Port 0 asks for any free port; a given port that cannot be bound, or a failed any-port bind,
    // leaves _port at -1, which url() then shows.
    _port = port ? (_server->bind_to_port("127.0.0.1", port) ? port : -1) : _server->bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // Spins until the server thread is listening, so requests sent right after construction are
    // served; skipped after a failed bind, where it would never start.
    while (_port > 0 && !_server->is_running())
        std::this_thread::yield();
}

// _stopping is set under the mutex before the notify so no sleepInterruptibly waiter misses it;
// waking them first lets handler threads finish their delays before stop() and join().
FakeCloud::~FakeCloud() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _server->stop();
    if (_thread.joinable())
        _thread.join();
}

QString FakeCloud::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

QString FakeCloud::addAccount(const QString &email, const QString &password, const QString &tokenArg) {
    // A made-up token is "tok-" followed by 32 hex digits, since Id128 drops the braces and
    // hyphens.
    const QString token = tokenArg.isEmpty() ? QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::Id128)
                                             : tokenArg;
    std::lock_guard lock(_mutex);
    // Adding an email again replaces both its password and its token.
    _accounts[email] = {password, token};
    return token;
}

bool FakeCloud::isTokenValid(const QString &token) const {
    std::lock_guard lock(_mutex);
    // Linear scan over every account; any account holding the token makes it valid.
    for (const auto &[email, account] : _accounts)
        if (account.second == token)
            return true;
    return false;
}

void FakeCloud::addEvent(const QString &code, const QString &name, const QString &endDate) {
    std::lock_guard lock(_mutex);
    // operator[] creates the event when missing; an existing event keeps its photos and
    // collections and only gets a new name and end date.
    Event &event = _events[code];
    event.code = code;
    event.name = name;
    event.endDate = endDate;
}

void FakeCloud::addPhoto(const QString &eventcode, Photo photo) {
    if (photo.fileName.isEmpty())
        photo.fileName = QString::number(photo.id) + QStringLiteral(".jpg");
    std::lock_guard lock(_mutex);
    // Adding a photo to an unknown code creates an event with no name, which the single-event
    // route answers with 404 but the photo listing serves.
    Event &event = _events[eventcode];
    event.code = eventcode;
    event.photos.push_back(std::move(photo));
}

void FakeCloud::updatePhoto(const QString &eventcode, qint64 id, const std::function<void(Photo &)> &change) {
    std::lock_guard lock(_mutex);
    // The callback runs under the mutex, so it must not call back into this object; std::mutex is
    // not recursive and that would deadlock. Every photo with the id is changed, and an unknown
    // code inserts an empty event.
    for (Photo &photo : _events[eventcode].photos)
        if (photo.id == id)
            change(photo);
}

void FakeCloud::addCollection(const QString &eventcode, ordered_json collection) {
    std::lock_guard lock(_mutex);
    _events[eventcode].collections.push_back(std::move(collection));
}

void FakeCloud::setCollectionPhotos(const QString &eventcode, const QString &collectionId,
                                    std::vector<ordered_json> photos) {
    std::lock_guard lock(_mutex);
    // Replaces the whole photo list of that collection id.
    _events[eventcode].collectionPhotos[collectionId] = std::move(photos);
}

void FakeCloud::setCollectionsPaging(int perPage, std::optional<ordered_json> lastPage) {
    std::lock_guard lock(_mutex);
    // Clamped to at least 1 so page() never divides by zero.
    _collectionsPerPage = std::max(1, perPage);
    _lastPageOverride = std::move(lastPage);
}

void FakeCloud::setImageFault(const QString &fileName, FaultSpec fault) {
    std::lock_guard lock(_mutex);
    _imageFaults[s(fileName)] = std::move(fault);
}

void FakeCloud::setRouteFault(const QString &pathPrefix, FaultSpec fault) {
    std::lock_guard lock(_mutex);
    _routeFaults[s(pathPrefix)] = std::move(fault);
}

// Atomic, so it needs no mutex; route reads it once per request.
void FakeCloud::setLatency(int ms) { _latencyMs = std::max(0, ms); }

// Leaves the latency setting as it is.
void FakeCloud::clearFaults() {
    std::lock_guard lock(_mutex);
    _imageFaults.clear();
    _routeFaults.clear();
}

std::vector<Request> FakeCloud::requests(const std::string &prefix) const {
    std::lock_guard lock(_mutex);
    std::vector<Request> out;
    for (const Request &r : _requests)
        if (r.path.rfind(prefix, 0) == 0)
            out.push_back(r);
    return out;
}

int FakeCloud::count(const std::string &prefix) const { return int(requests(prefix).size()); }

bool FakeCloud::waitForCount(const std::string &prefix, int n, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms; returns true at once if the count is already reached, and may overrun the
    // timeout by up to one poll.
    while (count(prefix) < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Caller must hold _mutex. Entries are tried in key order, so in prefix mode the lexicographically
// first matching prefix wins: with "/api" and "/api/events" both set, "/api/events/X" takes the
// "/api" fault.
std::optional<FaultSpec> FakeCloud::takeFault(std::map<std::string, FaultSpec> &faults, const std::string &key,
                                              bool prefix) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (prefix ? key.rfind(it->first, 0) != 0 : key != it->first)
            continue;
        FaultSpec fault = it->second;
        // times 1 is erased after this hit and times 3 after its third, while 0 or -1 is never
        // decremented and hits every request. The copy returned keeps the count from before the
        // decrement.
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

void FakeCloud::sleepInterruptibly(int ms) {
    std::unique_lock lock(_mutex);
    // The wait releases the mutex; the predicate ends it early once the destructor sets _stopping.
    _wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stopping; });
}

// Returns true when the response is final; a delay returns false so normal handling goes on after
// the wait.
bool FakeCloud::applyFault(std::optional<FaultSpec> fault, httplib::Response &res, const QByteArray &body,
                           const std::string &contentType) {
    if (!fault)
        return false;
    switch (fault->kind) {
    case Fault::status:
        res.status = fault->status;
        res.set_content(fault->body, "application/json");
        return true;
    case Fault::delay:
        sleepInterruptibly(fault->delayMs);
        return false;
    case Fault::redirect:
        res.status = fault->status;
        res.set_header("Location", fault->body);
        return true;
    case Fault::drop:
        // Announces at least one byte and then fails at the first read, so httplib gives up after
        // the headers.
        res.set_content_provider(size_t(std::max<qsizetype>(1, body.size())), contentType,
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return true;
    case Fault::truncate: {
        // Captured by value so the provider still has the bytes after this call returns.
        const QByteArray bytes = body;
        res.set_content_provider(size_t(bytes.size()), contentType,
                                 [bytes](size_t offset, size_t, httplib::DataSink &sink) {
                                     const size_t half = size_t(bytes.size()) / 2;
                                     // With 1000 bytes the first call at offset 0 writes 500, and
                                     // the next call at offset 500 returns false, ending the
                                     // connection short of the announced length.
                                     if (offset >= half)
                                         return false;
                                     sink.write(bytes.constData() + offset, half - offset);
                                     return true;
                                 });
        return true;
    }
    }
    return false;
}

bool FakeCloud::authorized(const httplib::Request &req) const {
    const std::string auth = req.get_header_value("Authorization");
    // The prefix is case-sensitive, and the 7 characters skipped below are exactly "Bearer ".
    if (auth.rfind("Bearer ", 0) != 0)
        return false;
    return isTokenValid(q(auth.substr(7)));
}

void FakeCloud::json(httplib::Response &res, int status, const ordered_json &body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void FakeCloud::page(httplib::Response &res, const std::vector<ordered_json> &all, int pageNumber, int perPage,
                     std::optional<ordered_json> lastPage) {
    ordered_json data = ordered_json::array();
    // A page number below 1 is sliced as page 1 but still reported as sent. With 25 items and 10
    // per page, page 3 gives items 20 to 24 with last_page 3, and page 4 gives an empty list.
    const size_t first = size_t(std::max(0, pageNumber - 1) * perPage);
    for (size_t i = first; i < all.size() && i < first + size_t(perPage); ++i)
        data.push_back(all[i]);
    // Ceiling division; an empty list still reports one page.
    const int pages = std::max(1, int((all.size() + size_t(perPage) - 1) / size_t(perPage)));
    json(res, 200,
         ordered_json{{"data", data},
                      {"meta", {{"current_page", pageNumber}, {"last_page", lastPage ? *lastPage : ordered_json(pages)},
                                {"per_page", perPage}, {"total", all.size()}}}});
}

void FakeCloud::listPhotos(const Event &event, const httplib::Request &req, httplib::Response &res) {
    std::optional<qint64> after;
    const std::string filter = req.has_param("filter[1]") ? req.get_param_value("filter[1]") : std::string();
    if (!filter.empty()) {
        const std::string prefix = "updated_at,isGreater,";
        // Any filter other than "updated_at,isGreater," followed by a parseable time answers 422.
        if (filter.rfind(prefix, 0) != 0 || !(after = iso_time::parseMicros(q(filter.substr(prefix.size()))))) {
            json(res, 422, ordered_json{{"message", "bad filter"}});
            return;
        }
    }
    std::vector<const Photo *> listed;
    for (const Photo &photo : event.photos) {
        const auto updated = iso_time::parseMicros(photo.updatedAt);
        // With a filter, photos whose updatedAt does not parse are left out; without one, every
        // photo is listed.
        if (!after || (updated && *updated > *after))
            listed.push_back(&photo);
    }
    // Oldest first; unparseable times sort as 0, and ties keep insertion order.
    std::stable_sort(listed.begin(), listed.end(), [](const Photo *a, const Photo *b) {
        return iso_time::parseMicros(a->updatedAt).value_or(0) < iso_time::parseMicros(b->updatedAt).value_or(0);
    });
    // Defaults to 999; a non-numeric value parses as 0 and gives an empty list.
    const int limit = req.has_param("limit") ? std::atoi(req.get_param_value("limit").c_str()) : 999;
    ordered_json data = ordered_json::array();
    for (const Photo *photo : listed) {
        if (int(data.size()) >= limit)
            break;
        ordered_json item = ordered_json::object();
        item["id"] = photo->id;
        item["thumbUrl"] = s(url()) + "/thumbs/" + std::to_string(photo->id) + ".jpg";
        // The event code and the file name are encoded separately, so a "/" inside either stays in
        // one segment when route decodes it.
        item["imageUrl"] = photo->imageUrl.isEmpty()
                               ? s(url()) + "/images/" + QUrl::toPercentEncoding(event.code).toStdString() + "/" +
                                     QUrl::toPercentEncoding(photo->fileName).toStdString()
                               : s(photo->imageUrl);
        if (!photo->fileId.isEmpty())
            item["file_id"] = s(photo->fileId);
        item["imagetype"] = s(photo->imageType);
        item["updated_at"] = s(photo->updatedAt);
        item["metadata"] = photo->metadata;
        if (!photo->collections.is_null())
            item["collections"] = photo->collections;
        data.push_back(std::move(item));
    }
    // total counts the items returned, not all that matched.
    json(res, 200, ordered_json{{"data", data}, {"meta", {{"total", data.size()}, {"path", "/photos"}}}});
}

void FakeCloud::route(const httplib::Request &req, httplib::Response &res) {
    Request record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    for (const auto &[k, v] : req.params)
        record.params.emplace(k, v);
    for (const auto &[k, v] : req.headers)
        record.headers.emplace(k, v);
    record.body = req.body;
    std::optional<FaultSpec> routeFault;
    {
        std::lock_guard lock(_mutex);
        // Every request is recorded, including ones later answered 401 or 404.
        _requests.push_back(record);
        routeFault = takeFault(_routeFaults, req.path, true);
    }
    // The latency sleep runs outside the lock; sleepInterruptibly takes the mutex itself.
    if (const int latency = _latencyMs.load(); latency > 0)
        sleepInterruptibly(latency);
    // Route faults have no body, so a truncate announces zero bytes and a drop announces one.
    if (applyFault(routeFault, res, {}, "application/json"))
        return;

    // Path segments, each decoded on its own (an id may hold an encoded "/").
    std::vector<std::string> seg;
    {
        // Query stripped; starting at 1 skips the leading slash. "/images/EV/a%2Fb.jpg" becomes
        // "images", "EV", "a/b.jpg", while "/" gives one empty segment and a trailing slash adds
        // an empty last one.
        const std::string raw = req.target.substr(0, req.target.find('?'));
        size_t from = 1;
        while (from <= raw.size()) {
            const size_t to = raw.find('/', from);
            const std::string part = raw.substr(from, to == std::string::npos ? std::string::npos : to - from);
            seg.push_back(QUrl::fromPercentEncoding(QByteArray::fromStdString(part)).toStdString());
            if (to == std::string::npos)
                break;
            from = to + 1;
        }
    }
    // A null entry in the pattern matches any segment; the segment count must be equal.
    auto is = [&seg](std::initializer_list<const char *> pattern) {
        if (seg.size() != pattern.size())
            return false;
        size_t i = 0;
        for (const char *p : pattern) {
            if (p && seg[i] != p)
                return false;
            ++i;
        }
        return true;
    };
    // Unchecked index; every use comes after a size check by is or by the image route.
    const auto m = [&seg](size_t i) { return seg[i]; };

    // Needs no token. Segments past the third are ignored, and if several photos share the file
    // name the last one wins.
    if (req.method == "GET" && seg.size() >= 3 && seg[0] == "images") {
        QByteArray bytes;
        std::string type;
        std::optional<FaultSpec> fault;
        {
            std::lock_guard lock(_mutex);
            const auto event = _events.find(q(m(1)));
            if (event != _events.end())
                for (const Photo &photo : event->second.photos)
                    if (s(photo.fileName) == m(2)) {
                        bytes = photo.bytes;
                        type = s(photo.contentType);
                    }
            fault = takeFault(_imageFaults, m(2), false);
        }
        // Photos added without bytes have a null array and answer 404.
        if (bytes.isNull()) {
            json(res, 404, ordered_json{{"message", "Not found"}});
            return;
        }
        const int active = ++_activeImages;
        // Raises the maximum only while active is larger; a failed compare_exchange reloads seen
        // and retries.
        for (int seen = _maxActiveImages.load(); active > seen && !_maxActiveImages.compare_exchange_weak(seen, active);)
            ;
        if (applyFault(fault, res, bytes, type)) {
            // A fault answer goes out without the release below, so the count is dropped here.
            --_activeImages;
            return;
        }
        // The download counts as over just before its last bytes go out: the client may start
        // its next one as soon as it has them, before this server's clean-up runs.
        auto counted = std::make_shared<std::atomic_bool>(true);
        // The shared flag makes the decrement happen exactly once, whether the last chunk or the
        // completion callback comes first.
        auto release = [this, counted] {
            if (counted->exchange(false))
                --_activeImages;
        };
        res.set_content_provider(
            size_t(bytes.size()), type,
            [bytes, release](size_t offset, size_t length, httplib::DataSink &sink) {
                // At most 256 KiB per call: a 600 KiB image goes out at offsets 0, 256 KiB and 512
                // KiB, and the last 88 KiB chunk reaches the end, so release runs before its
                // write.
                const size_t chunk = std::min({length, size_t(256 * 1024), size_t(bytes.size()) - offset});
                if (offset + chunk >= size_t(bytes.size()))
                    release();
                sink.write(bytes.constData() + offset, chunk);
                return true;
            },
            [release](bool) { release(); });
        return;
    }

    // The API's root answers anyone: the station's reachability probe (HEAD) asks it.
    if ((req.method == "GET" || req.method == "HEAD") && req.path == "/") {
        json(res, 200, ordered_json{{"name", "fake cloud"}});
        return;
    }
    if (req.method == "POST" && req.path == "/api/v5/devices/login") {
        const QString email = q(req.get_param_value("email"));
        const QString password = q(req.get_param_value("password"));
        std::lock_guard lock(_mutex);
        const auto it = _accounts.find(email);
        // An unknown email and a wrong password get the same 401.
        if (it == _accounts.end() || it->second.first != password) {
            json(res, 401, ordered_json{{"message", "These credentials do not match our records."}});
            return;
        }
        // Gives the account's stored token, so every login returns the same one until addAccount
        // changes it.
        json(res, 200, ordered_json{{"access_token", s(it->second.second)},
                                    {"token_type", "Bearer"},
                                    {"scopes", ordered_json::array({"devices"})},
                                    {"expires_at", "2030-01-01T00:00:00.000000Z"}});
        return;
    }
    // Every route below needs the Bearer token of a known account.
    if (!authorized(req)) {
        json(res, 401, ordered_json{{"message", "Unauthenticated."}});
        return;
    }
    if (req.method == "POST" && req.path == "/api/v5/devices/logout") {
        // Does not revoke the token.
        json(res, 200, ordered_json{{"message", "Logged out"}});
        return;
    }
    if (req.method == "GET" && req.path == "/api/user/current") {
        json(res, 200, ordered_json{{"user", {{"id", 7}, {"name", "Event Operator"}, {"email", "op@example.com"},
                                              {"isMasterAdmin", false}, {"roles", ordered_json::array({"owner"})}}}});
        return;
    }

    // Held for the rest of route, so the handlers below must not call methods that lock.
    std::lock_guard lock(_mutex);
    if (req.method == "GET" && req.path == "/api/events") {
        const QString search = q(req.get_param_value("search"));
        const std::string type = req.has_param("type") ? req.get_param_value("type") : "current";
        // Milliseconds times 1000, to compare with the parsed end dates.
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        const int limit = req.has_param("limit") ? std::atoi(req.get_param_value("limit").c_str()) : 10;
        ordered_json data = ordered_json::array();
        for (const auto &[code, event] : _events) {
            // A search text matches the name or the code in any case and ignores type; results
            // follow the map's order of codes.
            if (!search.isEmpty() && !event.name.contains(search, Qt::CaseInsensitive) &&
                !code.contains(search, Qt::CaseInsensitive))
                continue;
            if (search.isEmpty()) {
                const std::optional<qint64> end = iso_time::parseMicros(event.endDate);
                // No end date, or one that does not parse, counts as current; any type other than
                // "past" asks for current events.
                const bool past = end && *end < now;
                if (past != (type == "past"))
                    continue;
            }
            if (int(data.size()) >= limit)
                break;
            ordered_json item{{"eventcode", s(code)}, {"name", s(event.name)}, {"photos_count", event.photos.size()}};
            if (!event.endDate.isEmpty())
                item["end_date"] = s(event.endDate);
            data.push_back(std::move(item));
        }
        json(res, 200, ordered_json{{"data", data}});
        return;
    }
    if (req.method == "GET" && is({"api", "events", nullptr})) {
        const auto event = _events.find(q(m(2)));
        // Events created only through addPhoto or the collection setters have no name and answer
        // 404 here.
        if (event == _events.end() || event->second.name.isEmpty()) {
            json(res, 404, ordered_json{{"message", "Event not found"}});
            return;
        }
        json(res, 200, ordered_json{{"data", {{"name", s(event->second.name)}, {"eventcode", s(event->second.code)},
                                              {"created_at", "2024-05-01T10:00:00.000000Z"}}}});
        return;
    }
    if (req.method == "GET" && is({"api", "events", nullptr, "photos"})) {
        const auto event = _events.find(q(m(2)));
        if (event == _events.end()) {
            json(res, 404, ordered_json{{"message", "Event not found"}});
            return;
        }
        listPhotos(event->second, req, res);
        return;
    }
    if (req.method == "GET" && is({"api", "events", nullptr, "collections"})) {
        const int number = req.has_param("page") ? std::atoi(req.get_param_value("page").c_str()) : 1;
        // operator[] creates an unknown event, which then answers an empty page rather than 404.
        page(res, _events[q(m(2))].collections, number, _collectionsPerPage, _lastPageOverride);
        return;
    }
    if (req.method == "GET" && is({"api", "events", nullptr, "photos", nullptr})) {
        const int number = req.has_param("page") ? std::atoi(req.get_param_value("page").c_str()) : 1;
        // Uses the collection page size but never the last_page override.
        page(res, _events[q(m(2))].collectionPhotos[q(m(4))], number, _collectionsPerPage, std::nullopt);
        return;
    }
    if (is({"api", "events", nullptr, "collections", nullptr}) && (req.method == "GET" || req.method == "DELETE")) {
        Event &event = _events[q(m(2))];
        for (auto it = event.collections.begin(); it != event.collections.end(); ++it) {
            // Entries without an id or with a null id are skipped. Ids compare as text, so a
            // numeric 12 dumps to "12" and matches the segment "12", as the string "12" does.
            if (it->value("id", ordered_json()).is_null() ||
                (it->at("id").is_string() ? it->at("id").get<std::string>() : it->at("id").dump()) != m(4))
                continue;
            if (req.method == "DELETE") {
                // Only the first match is erased, and the return right after keeps the invalidated
                // iterator from being used.
                event.collections.erase(it);
                json(res, 200, ordered_json{{"message", "Deleted"}});
            } else {
                json(res, 200, ordered_json{{"data", *it}});
            }
            return;
        }
        json(res, 404, ordered_json{{"message", "Collection not found"}});
        return;
    }
    if (req.method == "POST" && is({"api", "events", nullptr, "collections", nullptr, "share"})) {
        // Answers without checking that the event or collection exists.
        json(res, 200, ordered_json{{"message", "Shared"}});
        return;
    }
    json(res, 404, ordered_json{{"message", "Not found"}});
}

} // namespace fake_cloud
