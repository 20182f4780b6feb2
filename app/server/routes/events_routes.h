#pragma once

// The local events under "/api/events": the list, one event with its settings, deleting
// one, and three per-event settings (auto-print, size overrides, mirror folder).

#include "platform/http_router.h"

class Database;
class EventsController;
class PhotoController;

http::Router eventsRoutes(EventsController &events, PhotoController &photo, Database &database);
