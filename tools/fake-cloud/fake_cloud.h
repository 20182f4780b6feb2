#pragma once

// A stand-in for the maker's cloud API on 127.0.0.1 (cpp-httplib, its own threads): login
// and logout, the current user, event search and single events, collections and their
// photos, the photo listing of the sync with its cursor filter, and the image downloads.
// It counts and keeps every request, and each route or image can be made to answer a
// status, wait, drop the connection or send a cut-off body; a latency can slow every
// answer. The event search lists, without a search text, the "current" events (no end
// date, or one still to come) or the "past" ones, as its "type" asks.
//
//   fake_cloud::FakeCloud cloud;
//   cloud.addAccount("op@example.com", "secret");
//   cloud.addEvent("PARTY", "Garden party");
//   cloud.addPhoto("PARTY", {.id = 1, .updatedAt = "2024-05-01T12:00:00.000000Z", .bytes = jpeg});
//   cloud.setImageFault("1.jpg", {fake_cloud::Fault::truncate});

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace fake_cloud {

using nlohmann::ordered_json;

struct Photo {
    qint64 id = 0;
    QString updatedAt;          // ISO-8601, as the listing sends it
    QString fileId;             // empty: no "file_id" in the item
    QString imageType = QStringLiteral("photo");
    ordered_json metadata = ordered_json::object();
    ordered_json collections;   // null: no "collections" in the item
    QString fileName;           // served at /images/<eventcode>/<fileName>; "<id>.jpg" when empty
    QByteArray bytes;
    QString contentType = QStringLiteral("image/jpeg");
    // Overrides the item's "imageUrl" (e.g. an address without a file name).
    QString imageUrl;
};

enum class Fault {
    status,   // answer `status` with a small body
    // Close the connection after the headers, without a body. Qt may send the request once
    // more by itself after such a close (seen in a loaded run); what it reports is the failure.
    drop,
    truncate, // announce the whole length, send half, close
    delay,    // wait `delayMs` (released early by releaseDelays() or when the server stops), then answer normally
    redirect, // answer `status` (a 3xx) with the header Location: `body`
};

struct FaultSpec {
    Fault kind = Fault::status;
    int status = 500;
    int delayMs = 0;
    int times = 1; // how many requests it hits; -1: every one
    std::string body = "{\"message\":\"Server Error\"}";
};

struct Request {
    std::string method;
    std::string path;   // decoded
    std::string target; // as sent (still percent-encoded)
    std::multimap<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string &name) const;
    std::string param(const std::string &name) const;
};

class FakeCloud {
public:
    // keepAlive false: one request per connection (the server stops at once).
    explicit FakeCloud(bool keepAlive = false, int port = 0);
    ~FakeCloud();
    FakeCloud(const FakeCloud &) = delete;
    FakeCloud &operator=(const FakeCloud &) = delete;

    int port() const { return _port; }
    QString url() const;

    // Accounts: the token is made up when not given.
    QString addAccount(const QString &email, const QString &password, const QString &token = {});
    bool isTokenValid(const QString &token) const;

    // endDate (ISO-8601) before now makes it a past event.
    void addEvent(const QString &code, const QString &name, const QString &endDate = {});
    void addPhoto(const QString &eventcode, Photo photo);
    // Changes a listed photo in place (a reprint request changes "updated_at" and metadata).
    void updatePhoto(const QString &eventcode, qint64 id, const std::function<void(Photo &)> &change);
    void addCollection(const QString &eventcode, ordered_json collection);
    void setCollectionPhotos(const QString &eventcode, const QString &collectionId, std::vector<ordered_json> photos);
    // Collections per page, and a "meta" "last_page" to send instead of the real one.
    void setCollectionsPaging(int perPage, std::optional<ordered_json> lastPage = std::nullopt);

    // Faults: an image by its file name, or any request whose decoded path starts with a prefix.
    void setImageFault(const QString &fileName, FaultSpec fault);
    void setRouteFault(const QString &pathPrefix, FaultSpec fault);
    void clearFaults();
    // Ends the waits of the delay faults running now (they answer at once).
    void releaseDelays();
    // Every request waits this long before it is answered (0: none).
    void setLatency(int ms);

    // Requests so far (all, or those whose decoded path starts with a prefix).
    std::vector<Request> requests(const std::string &pathPrefix = {}) const;
    int count(const std::string &pathPrefix = {}) const;
    // The most image downloads that were being answered at one time.
    int maxConcurrentImages() const { return _maxActiveImages.load(); }
    // Blocks (polling) until `count(prefix)` reaches n or the time is up.
    bool waitForCount(const std::string &pathPrefix, int n, int timeoutMs) const;

private:
    struct Event {
        QString code;
        QString name;
        QString endDate;
        std::vector<Photo> photos;
        std::vector<ordered_json> collections;
        std::map<QString, std::vector<ordered_json>> collectionPhotos;
    };

    void route(const httplib::Request &req, httplib::Response &res);
    bool applyFault(std::optional<FaultSpec> fault, httplib::Response &res, const QByteArray &body,
                    const std::string &contentType);
    std::optional<FaultSpec> takeFault(std::map<std::string, FaultSpec> &faults, const std::string &key, bool prefix);
    void sleepInterruptibly(int ms);
    bool authorized(const httplib::Request &req) const;
    void json(httplib::Response &res, int status, const ordered_json &body);
    void listPhotos(const Event &event, const httplib::Request &req, httplib::Response &res);
    void page(httplib::Response &res, const std::vector<ordered_json> &all, int pageNumber, int perPage,
              std::optional<ordered_json> lastPage);

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    int _releases = 0; // counts releaseDelays()
    std::map<QString, std::pair<QString, QString>> _accounts; // email -> (password, token)
    std::map<QString, Event> _events;
    std::map<std::string, FaultSpec> _imageFaults;
    std::map<std::string, FaultSpec> _routeFaults;
    std::vector<Request> _requests;
    std::atomic<int> _activeImages{0};
    std::atomic<int> _maxActiveImages{0};
    int _collectionsPerPage = 10;
    std::atomic<int> _latencyMs{0};
    std::optional<ordered_json> _lastPageOverride;
};

// A small JPEG of w x h pixels, different for each seed.
QByteArray jpeg(int width, int height, int seed, int quality = 85);

} // namespace fake_cloud
