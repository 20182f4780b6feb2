#pragma once

// The cloud login routes under "/api/auth": status, login, logout, the watched events and
// the event search.

#include "platform/http_router.h"

class QuillonApiController;

http::Router authRoutes(QuillonApiController &api);
