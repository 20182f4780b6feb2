#pragma once

// The app-wide settings under "/api/settings": auto-print, default margins, the
// quick-start flag, the web server's port and PIN, and the version.

#include "platform/http_router.h"

class Database;
class PrintController;
class WebServerController;

http::Router settingsRoutes(PrintController &print, WebServerController &webServer, Database &database);
