#pragma once

// Loopback stand-in for the maker's content server: "config.json" with a version header
// ("etag") and further files beside it, as the remote configuration reads them.

#include "models/fake_http.h"

#include <QString>

#include <map>
#include <mutex>
#include <string>

namespace station_fakes {

class ContentServer {
public:
    ContentServer() {
        _server.http().Get(R"(/velloway/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(_mutex);
            const std::string name = req.matches[1];
            ++_requests[name];
            if (name == "config.json") {
                res.set_header("etag", "\"" + _version + "\"");
                res.set_content(_config, "application/json");
                return;
            }
            const auto file = _files.find(name);
            if (file == _files.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            res.set_content(file->second, "application/octet-stream");
        });
    }

    // The configuration and its version ("v1"); a new version makes the next start import.
    void setConfig(const std::string &version, const std::string &json) {
        std::lock_guard lock(_mutex);
        _version = version;
        _config = json;
    }
    void setFile(const std::string &name, const std::string &text) {
        std::lock_guard lock(_mutex);
        _files[name] = text;
    }
    int requestsFor(const std::string &name) {
        std::lock_guard lock(_mutex);
        return _requests[name];
    }
    QUrl configUrl() const { return QUrl(_server.url(QStringLiteral("/velloway/config.json"))); }

private:
    std::mutex _mutex;
    std::string _version = "v1";
    std::string _config = "{}";
    std::map<std::string, std::string> _files;
    std::map<std::string, int> _requests;
    fake_http::Server _server; // last: it stops before the state it serves goes
};

} // namespace station_fakes
