#include "server/routes/printers_routes.h"

#include "controllers/print_controller.h"
#include "models/margin_limits.h"
#include "platform/database.h"
#include "platform/log.h"
#include "printers/printers.h"
#include "server/routes/router.h"

#include <cmath>

using nlohmann::ordered_json;

QString _sanitizeFilename(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '"': case '\'': case '\r': case '\n': case '\t':
            break;
        case '\\': case '/': case ':': case '*': case '?': case '<': case '>': case '|': case ' ':
            out.append(QLatin1Char('_'));
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

ordered_json marginsJson(const MarginConfig &m) {
    auto value = [](const auto &field) { return field ? ordered_json(*field) : ordered_json(nullptr); };
    return {{"isSimpleMode", m.isPixelMode()},
            {"scalePixels", value(m.scalePixels)},
            {"offsetXPixels", value(m.offsetXPixels)},
            {"offsetYPixels", value(m.offsetYPixels)},
            {"topMm", value(m.topMm)},
            {"bottomMm", value(m.bottomMm)},
            {"leftMm", value(m.leftMm)},
            {"rightMm", value(m.rightMm)},
            {"bleedHorizontalMm", value(m.bleedHorizontalMm)},
            {"bleedVerticalMm", value(m.bleedVerticalMm)},
            {"offsetXMm", value(m.offsetXMm)},
            {"offsetYMm", value(m.offsetYMm)}};
}

namespace {

// A client's margins object as the default margins: a value of the wrong kind or outside
// the margin ranges (models/margin_limits.h) is refused with 400 naming it.
MarginConfig marginsFromBody(const ordered_json &value) {
    if (!value.is_object())
        throw BadRequestException(QStringLiteral("margins must be an object"));
    // Pixel values are whole numbers: 1.5 is refused, not stored as 1.
    for (const char *key : {"scalePixels", "offsetXPixels", "offsetYPixels"}) {
        const auto pixels = value.find(key);
        if (pixels != value.end() && pixels->is_number_float() && std::trunc(pixels->get<double>()) != pixels->get<double>())
            throw http::StatusError(400, QStringLiteral("\"%1\" is not a whole number: %2")
                                             .arg(QLatin1String(key), QString::fromStdString(pixels->dump())));
    }
    MarginConfig config;
    try {
        config = MarginConfig::fromJson(value);
    } catch (const ModelRangeError &e) {
        // A pixel value no whole number can hold is out of range like any other.
        throw http::StatusError(400, QString::fromUtf8(e.what()));
    } catch (const ModelTypeError &e) {
        // A value of another kind than a number; the text names the key.
        throw http::StatusError(400, QString::fromUtf8(e.what()));
    }
    // A value out of range would fail every later print; refuse it before it is stored.
    if (const std::optional<QString> problem = margin_limits::problemOf(config))
        throw http::StatusError(400, *problem);
    return config;
}

ordered_json printerJson(const Printer &printer) {
    return {{"name", printer.name.toStdString()},
            {"isDefault", printer.isDefault},
            {"status", printerStatusName(printer.status).toStdString()}};
}

std::optional<Printer> findPrinter(const PrintController &print, const QString &name) {
    for (const Printer &printer : print.printers.value())
        if (printer.name == name)
            return printer;
    return std::nullopt;
}

http::Response printerNotFound() { return jsonResponse({{"error", "Printer not found"}}, 404); }

} // namespace

http::Handler defaultMarginsReader(PrintController &printRef) {
    PrintController *print = &printRef;
    return [print](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"margins", marginsJson(print->defaultMargins.value())}});
    };
}

http::Handler defaultMarginsWriter(PrintController &printRef) {
    PrintController *print = &printRef;
    return [print](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        const ordered_json *margins = api_json::optionalObject(body, "margins");
        if (!margins)
            co_return badRequest("margins object is required");
        print->defaultMargins.set(marginsFromBody(*margins));
        co_return jsonResponse({{"success", true}});
    };
}

http::Router printersRoutes(PrintController &printRef, Database &databaseRef) {
    PrintController *print = &printRef;
    Database *db = &databaseRef;
    http::Router r;

    r.get(QStringLiteral("/"), [print](http::Request &) -> QCoro::Task<http::Response> {
        const std::optional<Printer> &selected = print->selectedPrinter.value();
        ordered_json list = ordered_json::array();
        for (const Printer &printer : print->printers.value()) {
            ordered_json item = printerJson(printer);
            item["isSelected"] = selected && selected->name == printer.name;
            list.push_back(std::move(item));
        }
        co_return jsonResponse({{"printers", list}});
    });

    r.get(QStringLiteral("/selected"), [print](http::Request &) -> QCoro::Task<http::Response> {
        const std::optional<Printer> &selected = print->selectedPrinter.value();
        co_return jsonResponse({{"printer", selected ? printerJson(*selected) : ordered_json(nullptr)}});
    });

    r.put(QStringLiteral("/selected"), [print](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        const std::optional<QString> name = api_json::optionalText(body, "name");
        if (!name || name->isEmpty())
            co_return badRequest("name is required");
        const std::optional<Printer> printer = findPrinter(*print, *name);
        if (!printer)
            co_return printerNotFound();
        print->selectedPrinter.set(*printer);
        co_return jsonResponse({{"success", true}});
    });

    r.post(QStringLiteral("/refresh"), [print](http::Request &) -> QCoro::Task<http::Response> {
        co_await print->refresh();
        co_return jsonResponse({{"success", true}, {"count", print->printers.value().size()}});
    });

    r.get(QStringLiteral("/<name>/sizes"), [print, db](http::Request &request) -> QCoro::Task<http::Response> {
        const std::optional<Printer> printer = findPrinter(*print, request.param(QStringLiteral("name")));
        if (!printer)
            co_return printerNotFound();
        const Printer target = *printer;
        const std::vector<PrintSize> sizes = co_await Printers::instance().supportedSizes(target);
        const ordered_json disabled =
            db->store(printerDisabledSizesStore).get(target.name).value_or(ordered_json::array());
        auto isDisabled = [&disabled](const QString &entry) {
            const std::string text = entry.toStdString();
            return disabled.is_array() && std::find(disabled.begin(), disabled.end(), text) != disabled.end();
        };
        ordered_json list = ordered_json::array();
        for (const PrintSize &size : sizes) {
            const bool portrait = size.heightMm() != 0 && size.widthMm() / size.heightMm() < 1;
            list.push_back({{"name", size.code().toStdString()},
                            {"displayName", size.name().toStdString()},
                            {"width", size.widthMm()},
                            {"height", size.heightMm()},
                            {"orientation", portrait ? "portrait" : "landscape"},
                            {"normalEnabled", !isDisabled(size.code() + QStringLiteral("/normal"))},
                            {"stripEnabled", !isDisabled(size.code() + QStringLiteral("/strip"))}});
        }
        co_return jsonResponse({{"sizes", list}});
    });

    r.get(QStringLiteral("/<name>/config"), [print, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString name = request.param(QStringLiteral("name"));
        if (!findPrinter(*print, name))
            co_return printerNotFound();
        const QString prefix = name + QLatin1Char('/');
        ordered_json options = ordered_json::object();
        for (const DbRecord &record : db->store(printerOptionsStore).find()) {
            if (!record.key.isText() || !record.key.toText().startsWith(prefix))
                continue;
            options[record.key.toText().mid(prefix.size()).toStdString()] = record.value;
        }
        auto flag = [db, &name](const QString &store) {
            const std::optional<ordered_json> value = db->store(store).get(name);
            return value && value->is_boolean() && value->get<bool>();
        };
        co_return jsonResponse({{"printer", name.toStdString()},
                                {"options", options},
                                {"disabledSizes", db->store(printerDisabledSizesStore).get(name).value_or(ordered_json::array())},
                                {"rotateLandscape", flag(printerRotateLandscapeStore)},
                                {"rotatePortrait", flag(printerRotatePortraitStore)}});
    });

    r.put(QStringLiteral("/<name>/config"), [print, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString name = request.param(QStringLiteral("name"));
        const ordered_json body = co_await parseJsonBody(request);
        if (!findPrinter(*print, name))
            co_return printerNotFound();
        // Every part is checked before the first write: a refused request stores nothing.
        const auto options = body.find("options");
        if (options != body.end())
            if (const std::optional<QString> problem = PrintController::printerOptionsProblem(*options))
                co_return badRequest(problem->toStdString());
        const auto disabled = body.find("disabledSizes");
        if (disabled != body.end()) {
            if (!disabled->is_array())
                co_return badRequest("disabledSizes must be an array");
            for (const ordered_json &entry : *disabled)
                if (!entry.is_string())
                    co_return badRequest("disabledSizes must be an array of strings");
        }
        for (const char *key : {"rotateLandscape", "rotatePortrait"}) {
            const auto value = body.find(key);
            if (value != body.end() && !value->is_boolean())
                co_return jsonResponse({{"error", std::string(key) + " must be a boolean"}}, 400);
        }
        PrinterConfigChange change;
        if (options != body.end()) {
            ordered_json records = ordered_json::object();
            for (auto it = options->begin(); it != options->end(); ++it)
                records[it.key()] = it.value().is_null()
                                        ? it.value()
                                        : usableOptionRecord(name + QLatin1Char('/') + QString::fromStdString(it.key()), it.value());
            change.options = std::move(records);
        }
        if (disabled != body.end()) {
            change.disabledSizes.emplace();
            for (const ordered_json &entry : *disabled)
                change.disabledSizes->append(QString::fromStdString(entry.get<std::string>()));
        }
        if (const auto value = body.find("rotateLandscape"); value != body.end())
            change.rotateLandscape = value->get<bool>();
        if (const auto value = body.find("rotatePortrait"); value != body.end())
            change.rotatePortrait = value->get<bool>();
        co_await print->changePrinterConfig(name, change);
        co_return jsonResponse({{"success", true}});
    });

    // The default margins of every printer, whatever the name: the settings routes serve
    // the same.
    r.get(QStringLiteral("/<name>/margins"), defaultMarginsReader(printRef));
    r.put(QStringLiteral("/<name>/margins"), defaultMarginsWriter(printRef));

    r.post(QStringLiteral("/<name>/config/export"), [print](http::Request &request) -> QCoro::Task<http::Response> {
        const QString name = request.param(QStringLiteral("name"));
        const std::optional<Printer> printer = findPrinter(*print, name);
        if (!printer)
            co_return printerNotFound();
        try {
            const Printer target = *printer;
            const ordered_json config = co_await Printers::instance().exportConfig(target);
            http::Response file(200, QByteArray::fromStdString(config.dump()), "application/json");
            file.setHeader("Content-Disposition",
                           "attachment; filename=\"" + (_sanitizeFilename(name) + QStringLiteral(".pcfg")).toUtf8() + '"');
            co_return file;
        } catch (const std::exception &e) {
            devLog(QStringLiteral("Failed to export printer config: ") + QString::fromUtf8(e.what()));
            co_return jsonResponse({{"error", "Failed to export configuration"}}, 500);
        }
    });
    return r;
}
