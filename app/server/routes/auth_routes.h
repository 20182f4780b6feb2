#pragma once

// The cloud login routes under "/api/auth": status, login, logout, the watched events and
// the event search.

#include "platform/http_router.h"

class QuillonApiController;

http::Router authRoutes(QuillonApiController &api);

// The text a route's 500 answer gives after its prefix: "Exception: " and the message for
// the station's own failures.
QString failureText(const std::exception &error);
