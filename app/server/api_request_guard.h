#pragma once

// The API answers the station's own web client and programs on the network, never a web
// page of another site that a browser on the network happens to show. Between the error
// stage and the PIN stage of the pipeline (so IPP, preflights and the web client's files
// are untouched, and no refusal here counts as a PIN try), a request under "/api" is
// refused:
//   421 when its Host names none of the station's names (an IP address, "localhost",
//       "<station name>.local", this machine's host name alone or with ".local", the name
//       avahi holds for it): a name that resolves to the station only by DNS rebinding;
//   403 when its Origin is not "http://" + its Host (port 80 written or left out);
//   415 when it is a POST, PUT or DELETE not sent as "application/json", even without a
//       body: a page can send a plain-text form anywhere, never JSON to another site.
// A request without Host (HTTP/1.0) passes the host check.

#include "platform/http_router.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <memory>
#include <vector>

// The host names the API answers to, besides IP addresses. Read on every API request, so
// kept as a short list of lower-case names that are compared without allocating.
class ApiHostNames {
public:
    // Replaces the names (any case, a final dot ignored; empty names are left out).
    void setNames(const QStringList &names);
    // The names for a station published as stationName, on a machine called machineName,
    // with avahiName as the name avahi holds for it (any may be empty): "localhost",
    // "<stationName>.local", machineName, "<machineName>.local" and avahiName.
    void setStationNames(const QString &stationName, const QString &machineName, const QString &avahiName = {});
    // Whether a Host header value (port and final dot ignored, any case) names the station.
    bool allows(QByteArrayView host) const;

private:
    std::vector<QByteArray> _names;
};

// Whether the request path is "/api" or lies below it.
bool isApiPath(const QString &path);

// The stage itself; names are read on every request (the controller refreshes them).
http::Middleware apiRequestGuard(std::shared_ptr<const ApiHostNames> names);
