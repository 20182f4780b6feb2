#pragma once

// The printers under "/api/printers": the list and the selected printer, a refresh, a
// printer's sizes, its stored configuration and its ".pcfg" export, and the default
// margins.

#include "platform/http_router.h"

#include <QByteArray>

class Database;
class PrintController;
class MarginConfig;

http::Router printersRoutes(PrintController &print, Database &database);

// A file name without quotes and control characters, with "\\ / : * ? < > |" and blanks
// turned into "_".
QString _sanitizeFilename(const QString &name);

// The margins object the API answers: "isSimpleMode" and all eleven fields, null where unset.
nlohmann::ordered_json marginsJson(const MarginConfig &margins);

// GET and PUT of the default margins, {"margins": margins object}: the same routes under
// "/api/printers/<name>/margins" and "/api/settings/margins". The PUT refuses with 400,
// naming the key, a "margins" that is not an object and a field of the wrong kind or out
// of range; nothing is stored then.
http::Handler defaultMarginsReader(PrintController &print);
http::Handler defaultMarginsWriter(PrintController &print);
