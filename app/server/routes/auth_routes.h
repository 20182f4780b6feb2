#pragma once

// The cloud login routes under "/api/auth": status, login, logout, the watched events and
// the event search.

#include "platform/http_router.h"

class Database;
class QuillonApiController;

// Only events the database holds can be watched (refusedEventCode); a code still watched
// after its event went away can be let go.
http::Router authRoutes(QuillonApiController &api, Database *database);
