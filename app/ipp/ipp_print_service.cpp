#include "ipp/ipp_print_service.h"

#include "platform/log.h"
#include "platform/peer_share.h"
#include "platform/print_limits.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <unordered_set>

using namespace ipp_print_service;

namespace {

// Requests carrying a document, from their upload place to their answer, process-wide,
// per peer.
peer_share::Places &requestsInFlight() {
    static peer_share::Places places(kIppMaxRequestsInFlight);
    return places;
}

// Lines one log dump of a client's attributes may take: a request can name thousands.
constexpr std::size_t kMaxDumpLines = 50;

struct ServiceState {
    IppTargetSource entries;
    IppJobCallback onJobReceived;
    IppServiceOptions options;
};

const char *const kStatusKeywords0[] = {
    "successful-ok",
    "successful-ok-ignored-or-substituted-attributes",
    "successful-ok-conflicting-attributes",
};
const char *const kStatusKeywords4[] = {
    "client-error-bad-request",
    "client-error-forbidden",
    "client-error-not-authenticated",
    "client-error-not-authorized",
    "client-error-not-possible",
    "client-error-timeout",
    "client-error-not-found",
    "client-error-gone",
    "client-error-request-entity-too-large",
    "client-error-request-value-too-long",
    "client-error-document-format-not-supported",
    "client-error-attributes-or-values-not-supported",
    "client-error-uri-scheme-not-supported",
    "client-error-charset-not-supported",
    "client-error-conflicting-attributes",
    "client-error-compression-not-supported",
    "client-error-compression-error",
    "client-error-document-format-error",
    "client-error-document-access-error",
};
const char *const kStatusKeywords5[] = {
    "server-error-internal-error",
    "server-error-operation-not-supported",
    "server-error-service-unavailable",
    "server-error-version-not-supported",
    "server-error-device-error",
    "server-error-temporary-error",
    "server-error-not-accepting-jobs",
    "server-error-busy",
    "server-error-job-canceled",
    "server-error-multiple-document-jobs-not-supported",
};

// Lower-case hexadecimal without leading zeros, as the log lines show codes.
QString hexCode(int code) {
    return code < 0 ? QStringLiteral("-") + QString::number(-qint64(code), 16) : QString::number(code, 16);
}

std::string valueText(const IppValue &value) {
    if (auto s = std::get_if<std::string>(&value))
        return *s;
    if (auto i = std::get_if<int32_t>(&value))
        return std::to_string(*i);
    if (auto b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    if (auto ls = std::get_if<IppLangString>(&value))
        return ls->value;
    if (auto d = std::get_if<QDateTime>(&value))
        return d->toString(Qt::ISODateWithMs).toStdString();
    if (auto r = std::get_if<IppRange>(&value))
        return std::to_string(r->lower) + "-" + std::to_string(r->upper);
    if (auto res = std::get_if<IppResolution>(&value))
        return std::to_string(res->crossFeed) + "x" + std::to_string(res->feedDirection);
    if (std::holds_alternative<IppCollection>(value))
        return "{...}";
    return "null";
}

// "[a, b]" of a client's values for the log: each value made safe and cut, and the list
// cut once it is as long as one value may be.
QString loggedValues(const std::vector<IppValue> &values) {
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += QLatin1String(", ");
        if (text.size() > devlog::kClientTextMaxChars) {
            text += QChar(0x2026);
            break;
        }
        text += devlog::clientText(valueText(values[i]));
    }
    return text + QLatin1Char(']');
}

bool isIppRequest(const http::Request &request) {
    return request.method() == "POST" && request.headerValue("content-type").startsWith("application/ipp");
}

// Runs the operation the request names against the printer.
http::Response dispatch(IppPrinter &printer, const IppMessage &message, const IppOperations::JobCallback &onJob,
                        const QString &peer) {
    try {
        switch (message.code) {
        case 0x0002:
            return _ippResponse(IppOperations::printJob(printer, message, onJob));
        case 0x0004:
            return _ippResponse(IppOperations::validateJob(message));
        case 0x0005:
            return _ippResponse(IppOperations::createJob(printer, message, peer));
        case 0x0006:
            return _ippResponse(IppOperations::sendDocument(printer, message, onJob));
        case 0x0008:
            return _ippResponse(IppOperations::cancelJob(printer, message));
        case 0x0009:
            return _ippResponse(IppOperations::getJobAttributes(printer, message));
        case 0x000A:
            return _ippResponse(IppOperations::getJobs(printer, message));
        case 0x000B:
            return _ippResponse(IppOperations::encodedPrinterAttributes(printer, message));
        default: {
            devLog(QStringLiteral("[IPP] Unsupported operation: 0x%1").arg(hexCode(message.code)));
            IppMessage answer;
            answer.versionMajor = message.versionMajor;
            answer.versionMinor = message.versionMinor;
            answer.code = IppStatus::serverErrorOperationNotSupported;
            answer.requestId = message.requestId;
            answer.groups.push_back(_operationAttributesGroup("server-error-operation-not-supported"));
            return _ippResponse(answer);
        }
        }
    } catch (const IppAttributeError &e) {
        // read before anything changes: the request is refused as a whole
        devLog(QStringLiteral("[IPP] Bad request: %1").arg(QString::fromUtf8(e.what())));
        return _ippResponse(IppOperations::_errorResponse(message, IppStatus::clientErrorBadRequest));
    }
}

QCoro::Task<http::Response> serveIpp(std::shared_ptr<const ServiceState> state, http::Request &request) {
    devLog(QStringLiteral("[IPP] Received %1 %2")
               .arg(QString::fromLatin1(request.method()), devlog::clientText(QByteArrayView(request.target()))));

    // Set once the request holds an upload place; every way out below gives it back.
    std::optional<peer_share::Places::Ticket> slot;
    const QString peer = peer_share::keyOf(request.peerAddress());
    QString failure;
    try {
        // Which virtual printer: the one the path names, else the first (legacy clients).
        static const QString kPrefix = QStringLiteral("/ipp/print/");
        std::vector<IppServiceTarget> entries = state->entries ? state->entries() : std::vector<IppServiceTarget>{};
        std::optional<IppServiceTarget> target;
        std::shared_ptr<IppPrinter> printer;
        const QString &path = request.path();
        QString key;
        if (path.startsWith(kPrefix) && path.size() > kPrefix.size()) {
            key = path.mid(kPrefix.size());
            for (const IppServiceTarget &e : entries)
                if (e.key == key && e.printer) {
                    target = e;
                    printer = e.printer;
                    break;
                }
            if (!printer) {
                devLog(QStringLiteral("[IPP] No virtual printer for path ID: %1").arg(devlog::clientText(key)));
                co_return _ippErrorResponse({}, IppStatus::clientErrorNotFound);
            }
        } else {
            for (const IppServiceTarget &e : entries)
                if (e.printer) {
                    printer = e.printer;
                    break;
                }
            if (!printer) {
                devLog(QStringLiteral("[IPP] No virtual printers registered"));
                co_return _ippErrorResponse({}, IppStatus::serverErrorNotAcceptingJobs);
            }
        }
        entries.clear();

        // A declared length over the limit is refused before anything is read; a chunked
        // body is cut off once it passes it. Leaving the rest unread ends the connection.
        auto tooLarge = [](qint64 limit) {
            devLog(limit == kIppMaxBodyBytes
                       ? QStringLiteral("[IPP] Request body too large (>50 MB)")
                       : QStringLiteral("[IPP] Request body too large for a request without a document (>%1 KiB)")
                             .arg(limit / 1024));
            return _ippErrorResponse({}, IppStatus::clientErrorRequestEntityTooLarge);
        };
        if (request.declaredOver(kIppMaxBodyBytes))
            co_return tooLarge(kIppMaxBodyBytes);

        // The operation is named by the body's third and fourth bytes.
        QByteArray body;
        while (body.size() < 4) {
            std::optional<QByteArray> chunk = co_await request.readChunk();
            if (!chunk)
                break;
            body.append(*chunk);
        }
        const int operation = body.size() >= 4 ? (quint8(body[2]) << 8) | quint8(body[3]) : -1;
        const bool carriesDocument = operation == 0x0002 || operation == 0x0006;

        // Only a request carrying a document takes an upload place. One peer holds at most
        // its share of them, so a client that uploads slowly (or many at once) leaves room
        // for every other phone, and its own status requests are answered meanwhile. The
        // others have the server's time limit for a body without a document.
        qint64 limit = kIppMaxBodyWithoutDocument;
        if (carriesDocument) {
            peer_share::Places &places = requestsInFlight();
            peer_share::Places::Taken taken = places.take(peer);
            switch (taken.refusal) {
            case peer_share::Places::Refusal::none:
                break;
            case peer_share::Places::Refusal::full:
                devLog(QStringLiteral("[IPP] Too many concurrent requests (%1), rejecting").arg(places.total()));
                break;
            case peer_share::Places::Refusal::ownShare:
                devLog(QStringLiteral("[IPP] Too many concurrent requests from %1 (%2), rejecting")
                           .arg(peer)
                           .arg(places.held(peer)));
                break;
            case peer_share::Places::Refusal::paused:
                devLog(QStringLiteral("[IPP] Upload of %1 was cut less than %2 s ago and other phones wait, "
                                      "rejecting")
                           .arg(peer)
                           .arg(state->options.uploadTurns.pauseAfterCutMs / 1000.0));
                break;
            }
            if (!taken.ticket)
                co_return _ippErrorResponse(body, IppStatus::serverErrorBusy);
            slot = std::move(taken.ticket);
            // Held too long while another phone waits: cut, and its place is that phone's.
            slot->onGivenUp([&request, peer, held = state->options.uploadTurns.longestHoldMs](const QString &newcomer) {
                devLog(QStringLiteral("[IPP] Upload of %1 held its place over %2 s while %3 waits: cut")
                           .arg(peer)
                           .arg(held / 1000.0)
                           .arg(newcomer));
                request.cutBody(http::ConnectionClosedError::Reason::takenBack);
            });
            request.setBodyPace(state->options.documentPace);
            limit = kIppMaxBodyBytes;
            if (const auto length = request.contentLength()) {
                // The document goes into one buffer of its declared length, taken afresh
                // (as large as the document) rather than grown from the first bytes' one.
                QByteArray whole;
                whole.reserve(qsizetype(*length));
                whole.append(body);
                body = std::move(whole);
            }
        }
        if (request.declaredOver(limit) || body.size() > limit)
            co_return tooLarge(limit);
        while (std::optional<QByteArray> chunk = co_await request.readChunk()) {
            body.append(chunk->constData(), chunk->size()); // into the reserved buffer
            if (body.size() > limit)
                co_return tooLarge(limit);
        }

        if (body.size() < 8) {
            devLog(QStringLiteral("[IPP] Request body too short (%1 bytes)").arg(body.size()));
            co_return _ippErrorResponse(body, IppStatus::clientErrorBadRequest);
        }

        // The message takes the body over (its document is the body's tail); an error
        // answer needs only the header's request id.
        const QByteArray header = body.left(8);
        IppMessage message;
        try {
            message = IppCodec::decode(std::move(body));
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[IPP] Failed to decode IPP request: %1").arg(QString::fromUtf8(e.what())));
            co_return _ippErrorResponse(header, IppStatus::clientErrorBadRequest);
        }

        devLog(QStringLiteral("[IPP] Operation: 0x%1 (request #%2) %3")
                   .arg(hexCode(message.code))
                   .arg(message.requestId)
                   .arg(target ? QLatin1Char('[') + key + QLatin1Char(']') : QStringLiteral("[legacy]")));

        if (message.versionMajor != 1 && message.versionMajor != 2) {
            IppMessage answer;
            answer.versionMajor = 1;
            answer.versionMinor = 1;
            answer.code = IppStatus::serverErrorVersionNotSupported;
            answer.requestId = message.requestId;
            answer.groups.push_back(_operationAttributesGroup("server-error-version-not-supported"));
            co_return _ippResponse(answer);
        }

        const IppOperations::JobCallback onJob = [&](std::shared_ptr<IppJob> job) {
            if (!state->onJobReceived)
                return IppJobIntake::taken;
            // Its document takes its turn on the print road by the address that sent it.
            job->peer = peer;
            try {
                return state->onJobReceived(job, target);
            } catch (const std::exception &e) {
                devLog(QStringLiteral("[IPP] Job #%1 handler failed: %2").arg(job->id).arg(QString::fromUtf8(e.what())));
                return IppJobIntake::taken;
            }
        };

        printer->expireAwaitingJobs();
        co_return dispatch(*printer, message, onJob, peer);
    } catch (const http::ConnectionClosedError &e) {
        const pace::Rule &pace = state->options.documentPace;
        switch (e.reason()) {
        case http::ConnectionClosedError::Reason::deadline:
            devLog(QStringLiteral("[IPP] Request body from %1 not complete in time, connection closed").arg(peer));
            break;
        case http::ConnectionClosedError::Reason::tooSlow:
            devLog(QStringLiteral("[IPP] Document from %1 arriving slower than %2 KiB/s after its first %3 s, "
                                  "connection closed")
                       .arg(peer)
                       .arg(pace.bytesPerSecond / 1024.0)
                       .arg(pace.graceMs / 1000.0));
            break;
        case http::ConnectionClosedError::Reason::takenBack:
            devLog(QStringLiteral("[IPP] Request from %1 cut: its place went to another client").arg(peer));
            break;
        case http::ConnectionClosedError::Reason::peerGone:
            devLog(QStringLiteral("[IPP] Client closed the connection before its request was read"));
            break;
        }
        // A cut upload waits its turn behind the phones that wait.
        if (slot && e.reason() != http::ConnectionClosedError::Reason::peerGone)
            slot->cut();
        throw; // nothing more is answered on a closed connection
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    devLog(QStringLiteral("[IPP] Unhandled error: %1\n").arg(failure));
    co_return http::Response::text(500, QStringLiteral("Internal server error"));
}

} // namespace

std::optional<std::string> ippStatusKeyword(int code) {
    if (code >= 0x0000 && code <= 0x0002)
        return kStatusKeywords0[code];
    if (code >= 0x0400 && code <= 0x0412)
        return kStatusKeywords4[code - 0x0400];
    if (code >= 0x0500 && code <= 0x0509)
        return kStatusKeywords5[code - 0x0500];
    return std::nullopt;
}

int ippRequestsInFlight() { return requestsInFlight().total(); }

http::Middleware ippMiddleware(IppTargetSource entries, IppJobCallback onJobReceived, IppServiceOptions options) {
    requestsInFlight().setRules(options.uploadTurns);
    auto state = std::make_shared<const ServiceState>(
        ServiceState{std::move(entries), std::move(onJobReceived), options});
    return [state](http::Handler next) -> http::Handler {
        return [state, next = std::move(next)](http::Request &request) -> QCoro::Task<http::Response> {
            if (!isIppRequest(request))
                return next(request);
            return serveIpp(state, request);
        };
    };
}

namespace ipp_print_service {

http::Response _ippResponse(const IppMessage &message) { return _ippResponse(IppCodec::encode(message)); }

http::Response _ippResponse(QByteArray body) {
    http::Response response(200);
    response.setHeader("Content-Type", "application/ipp");
    response.setHeader("Content-Length", QByteArray::number(body.size()));
    response.setBody(std::move(body));
    return response;
}

IppAttributeGroup _operationAttributesGroup(const std::string &statusMessage) {
    // The message is in the answer's own natural language, so it goes as plain text
    // (textWithoutLanguage): a language given again is refused by strict clients.
    return IppAttributeGroup{
        IppTag::operationAttributes,
        {IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"),
         IppAttribute::of("attributes-natural-language", IppTag::naturalLanguage, "en-us"),
         IppAttribute::of("status-message", IppTag::text, statusMessage)}};
}

http::Response _ippErrorResponse(QByteArrayView body, int statusCode) {
    IppMessage answer;
    answer.versionMajor = 1;
    answer.versionMinor = 1;
    answer.code = statusCode;
    if (body.size() >= 8) {
        const auto *b = reinterpret_cast<const unsigned char *>(body.data());
        answer.requestId = int32_t(uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | uint32_t(b[7]));
    }
    answer.groups.push_back(_operationAttributesGroup(ippStatusKeyword(statusCode).value_or("error")));
    return _ippResponse(answer);
}

} // namespace ipp_print_service

// ---------------------------------------------------------------------------------------
// Operations

IppMessage IppOperations::_responseHead(const IppMessage &request, int statusCode) {
    IppMessage answer;
    answer.versionMajor = 1;
    answer.versionMinor = 1;
    answer.code = statusCode;
    answer.requestId = request.requestId;
    return answer;
}

IppAttributeGroup IppOperations::_responseOperationGroup(int statusCode) {
    return _operationAttributesGroup(ippStatusKeyword(statusCode).value_or("unknown"));
}

IppMessage IppOperations::_response(const IppMessage &request, int statusCode,
                                    std::vector<IppAttributeGroup> additionalGroups) {
    IppMessage answer = _responseHead(request, statusCode);
    answer.groups.reserve(1 + additionalGroups.size());
    answer.groups.push_back(_responseOperationGroup(statusCode));
    for (IppAttributeGroup &g : additionalGroups)
        answer.groups.push_back(std::move(g));
    return answer;
}

IppMessage IppOperations::_errorResponse(const IppMessage &request, int statusCode) {
    devLog(QStringLiteral("[IppOperations] Error: %1")
               .arg(QString::fromStdString(ippStatusKeyword(statusCode).value_or("unknown"))));
    return _response(request, statusCode);
}

const IppAttributeGroup *IppOperations::_getAttributesForGroup(const IppMessage &request) {
    for (const IppAttributeGroup &g : request.groups)
        if (g.tag == IppTag::operationAttributes)
            return &g;
    return nullptr;
}

const IppValue *IppOperations::_getFirstValue(const IppAttributeGroup *attributes, std::string_view name) {
    if (!attributes)
        return nullptr;
    for (const IppAttribute &a : attributes->attributes)
        if (a.name == name)
            return a.values.empty() ? nullptr : &a.values.front();
    return nullptr;
}

std::shared_ptr<IppJob> IppOperations::_getJobFromRequest(const IppPrinter &printer, const IppMessage &request) {
    const IppValue *id = _getFirstValue(_getAttributesForGroup(request), "job-id");
    if (!id)
        return nullptr;
    return printer.getJob(ippRequireInteger(*id, "job-id"));
}

std::optional<std::vector<std::string>> IppOperations::_requestedAttributes(const IppMessage &request) {
    const IppAttributeGroup *op = _getAttributesForGroup(request);
    if (!op)
        return std::nullopt;
    for (const IppAttribute &a : op->attributes) {
        if (a.name != "requested-attributes")
            continue;
        // a client may repeat a name thousands of times: each is answered once
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        for (const IppValue &v : a.values) {
            std::string name = valueText(v);
            if (seen.insert(name).second)
                names.push_back(std::move(name));
        }
        return names;
    }
    return std::nullopt;
}

std::vector<IppAttribute> IppOperations::_unsupportedAttributes(const std::vector<IppAttribute> &returned,
                                                               const std::vector<std::string> &requested) {
    std::vector<IppAttribute> unsupported;
    if (std::find(requested.begin(), requested.end(), "all") != requested.end())
        return unsupported;
    for (const std::string &name : requested) {
        const bool carried = std::any_of(returned.begin(), returned.end(),
                                         [&](const IppAttribute &a) { return a.name == name; });
        if (!carried)
            unsupported.push_back(_unsupportedAttribute(name));
    }
    return unsupported;
}

IppAttribute IppOperations::_unsupportedAttribute(const std::string &name) {
    return IppAttribute::of(name, IppTag::unsupported, "unsupported");
}

IppAttributeGroup IppOperations::_jobGroup(const IppJob &job) {
    return IppAttributeGroup{IppTag::jobAttributes, job.attributes({"job-uri", "job-id", "job-state"})};
}

// Copies outside 1..kMaxPrintCopies, or not an integer, are refused with the attribute sent back as
// unsupported.
std::optional<IppMessage> IppOperations::_refuseCopies(const IppMessage &request) {
    for (const IppAttributeGroup &g : request.groups) {
        if (g.tag != IppTag::jobAttributes)
            continue;
        for (const IppAttribute &a : g.attributes) {
            if (a.name != "copies" || a.values.empty())
                continue;
            auto copies = std::get_if<int32_t>(&a.values.front());
            if (!copies) {
                devLog(QStringLiteral("[IppOperations] Error: copies is not an integer"));
                return _response(request, IppStatus::clientErrorAttributesOrValuesNotSupported,
                                 {IppAttributeGroup{IppTag::unsupportedAttributes,
                                                    {IppAttribute::of("copies", IppTag::unsupported, "unsupported")}}});
            }
            if (*copies >= 1 && *copies <= kMaxPrintCopies)
                return std::nullopt;
            devLog(QStringLiteral("[IppOperations] Error: copies %1 outside 1..%2").arg(*copies).arg(kMaxPrintCopies));
            return _response(request, IppStatus::clientErrorAttributesOrValuesNotSupported,
                             {IppAttributeGroup{IppTag::unsupportedAttributes,
                                                {IppAttribute::of("copies", IppTag::integer, *copies)}}});
        }
        return std::nullopt;
    }
    return std::nullopt;
}

IppMessage IppOperations::printJob(IppPrinter &printer, const IppMessage &request, const JobCallback &onJob) {
    if (!request.data || request.data->isEmpty())
        return _errorResponse(request, IppStatus::clientErrorBadRequest);
    if (auto refused = _refuseCopies(request))
        return std::move(*refused);
    std::shared_ptr<IppJob> job = printer.createJob(*request.data, request);
    job->markProcessing();
    if (onJob && onJob(job) == IppJobIntake::noRoom) {
        // The client sends it again later; a job it never heard of is not kept.
        printer.forgetJob(job->id);
        devLog(QStringLiteral("[IppOperations] Print-Job: no room for the document of job #%1, refusing").arg(job->id));
        return _errorResponse(request, IppStatus::serverErrorBusy);
    }
    return _response(request, IppStatus::successfulOk, {_jobGroup(*job)});
}

IppMessage IppOperations::validateJob(const IppMessage &request) {
    if (auto refused = _refuseCopies(request))
        return std::move(*refused);
    return _response(request);
}

IppMessage IppOperations::createJob(IppPrinter &printer, const IppMessage &request, const QString &peer) {
    if (auto refused = _refuseCopies(request))
        return std::move(*refused);
    printer.expireAwaitingJobs();
    if (printer.awaitingDocumentCount() >= IppPrinter::kMaxAwaitingJobs) {
        devLog(QStringLiteral("[IppOperations] Create-Job: %1 jobs already awaiting a document, refusing")
                   .arg(printer.awaitingDocumentCount()));
        return _errorResponse(request, IppStatus::serverErrorBusy);
    }
    const std::size_t ofPeer = peer.isEmpty() ? 0 : printer.awaitingDocumentCountOf(peer);
    if (ofPeer >= std::size_t(peer_share::shareOf(int(IppPrinter::kMaxAwaitingJobs)))) {
        devLog(QStringLiteral("[IppOperations] Create-Job: %1 jobs of %2 already awaiting a document, refusing")
                   .arg(ofPeer)
                   .arg(peer));
        return _errorResponse(request, IppStatus::serverErrorBusy);
    }
    std::shared_ptr<IppJob> job = printer.createJob(QByteArray(), request);
    job->peer = peer;
    devLog(QStringLiteral("[IppOperations] Create-Job: job #%1 created (awaiting document)").arg(job->id));
    return _response(request, IppStatus::successfulOk, {_jobGroup(*job)});
}

IppMessage IppOperations::sendDocument(IppPrinter &printer, const IppMessage &request, const JobCallback &onJob) {
    devLog(QStringLiteral("[IppOperations] Send-Document: looking up job from request..."));
    std::shared_ptr<IppJob> job = _getJobFromRequest(printer, request);
    const IppAttributeGroup *op = _getAttributesForGroup(request);
    if (!job) {
        devLog(QStringLiteral("[IppOperations] Send-Document: job NOT FOUND! Dumping op attrs:"));
        if (op) {
            // the heading and the job list take two of the dump's lines
            const std::size_t room = kMaxDumpLines - 2;
            const std::size_t count = op->attributes.size();
            const std::size_t shown = count <= room ? count : room - 1;
            for (std::size_t i = 0; i < shown; ++i) {
                const IppAttribute &a = op->attributes[i];
                devLog(QStringLiteral("  %1 = %2").arg(devlog::clientText(a.name), loggedValues(a.values)));
            }
            if (shown < count)
                devLog(QStringLiteral("  ... %1 more attributes").arg(count - shown));
        }
        QStringList ids;
        for (const auto &j : printer.jobs)
            ids << QString::number(j->id);
        devLog(QStringLiteral("  Available jobs: [%1]").arg(ids.join(QLatin1String(", "))));
        return _errorResponse(request, IppStatus::clientErrorNotFound);
    }
    if (job->state == IppJobState::canceled) {
        // A canceled job stays canceled: its document is never printed.
        devLog(QStringLiteral("[IppOperations] Send-Document: job #%1 was canceled").arg(job->id));
        return _errorResponse(request, IppStatus::clientErrorNotPossible);
    }
    if (!request.data || request.data->isEmpty()) {
        devLog(QStringLiteral("[IppOperations] Send-Document: job #%1 has NO document data").arg(job->id));
        return _errorResponse(request, IppStatus::clientErrorBadRequest);
    }
    // both read before the job changes, so a refused request leaves it as it was
    const IppValue *format = _getFirstValue(op, "document-format");
    const std::string *formatText = format ? &ippRequireText(*format, "document-format") : nullptr;
    const IppValue *last = _getFirstValue(op, "last-document");
    if (last && !ippRequireBoolean(*last, "last-document"))
        devLog(QStringLiteral(
            "[IppOperations] Send-Document: last-document=false not supported, processing single document"));
    // Kept to put back when there is no room for the document: the job then waits for it
    // as it did before the request.
    const IppJob before = *job;
    if (formatText)
        job->documentFormat = QString::fromStdString(*formatText);
    job->documentData = *request.data;
    job->markProcessing();
    devLog(QStringLiteral("[IppOperations] Send-Document: job #%1 received %2 bytes, format: %3")
               .arg(job->id)
               .arg(job->documentData.size())
               .arg(job->documentFormat ? devlog::clientText(*job->documentFormat) : QStringLiteral("unknown")));
    if (onJob && onJob(job) == IppJobIntake::noRoom) {
        *job = before;
        devLog(QStringLiteral("[IppOperations] Send-Document: no room for the document of job #%1, refusing").arg(job->id));
        return _errorResponse(request, IppStatus::serverErrorBusy);
    }
    return _response(request, IppStatus::successfulOk, {_jobGroup(*job)});
}

IppMessage IppOperations::cancelJob(IppPrinter &printer, const IppMessage &request) {
    std::shared_ptr<IppJob> job = _getJobFromRequest(printer, request);
    if (!job)
        return _errorResponse(request, IppStatus::clientErrorNotFound);
    switch (job->state) {
    case IppJobState::pending:
    case IppJobState::pendingHeld:
    case IppJobState::processing:
    case IppJobState::processingStopped:
        job->cancel();
        return _response(request);
    default:
        return _errorResponse(request, IppStatus::clientErrorNotPossible);
    }
}

IppMessage IppOperations::getJobAttributes(IppPrinter &printer, const IppMessage &request) {
    std::shared_ptr<IppJob> job = _getJobFromRequest(printer, request);
    if (!job)
        return _errorResponse(request, IppStatus::clientErrorNotFound);
    const std::vector<std::string> requested = _requestedAttributes(request).value_or(std::vector<std::string>{"all"});
    std::vector<IppAttribute> returned = job->attributes(requested);
    std::vector<IppAttribute> unsupported = _unsupportedAttributes(returned, requested);
    std::vector<IppAttributeGroup> groups;
    if (!unsupported.empty())
        groups.push_back({IppTag::unsupportedAttributes, std::move(unsupported)});
    groups.push_back({IppTag::jobAttributes, std::move(returned)});
    return _response(request, IppStatus::successfulOk, std::move(groups));
}

IppMessage IppOperations::getJobs(IppPrinter &printer, const IppMessage &request) {
    const IppAttributeGroup *op = _getAttributesForGroup(request);
    int32_t limit = INT32_MAX;
    if (const IppValue *v = _getFirstValue(op, "limit")) {
        limit = ippRequireInteger(*v, "limit");
        if (limit < 0)
            throw IppAttributeError("limit", "IPP attribute \"limit\" is negative");
    }
    std::optional<std::string> whichJobs;
    if (const IppValue *v = _getFirstValue(op, "which-jobs"))
        whichJobs = ippRequireText(*v, "which-jobs");

    std::vector<int> states;
    if (whichJobs == "completed") {
        states = {IppJobState::completed, IppJobState::canceled, IppJobState::aborted};
    } else if (whichJobs == "not-completed") {
        states = {IppJobState::pending, IppJobState::processing, IppJobState::processingStopped,
                  IppJobState::pendingHeld};
    } else if (whichJobs) {
        return _response(request, IppStatus::clientErrorAttributesOrValuesNotSupported,
                         {IppAttributeGroup{IppTag::unsupportedAttributes,
                                            {IppAttribute::of("which-jobs", IppTag::unsupported, *whichJobs)}}});
    }

    std::vector<std::shared_ptr<IppJob>> selected;
    for (const auto &job : printer.jobs)
        if (!whichJobs || std::find(states.begin(), states.end(), job->state) != states.end())
            selected.push_back(job);
    std::stable_sort(selected.begin(), selected.end(), [](const auto &a, const auto &b) {
        if (a->completedAt.has_value() != b->completedAt.has_value())
            return a->completedAt.has_value();
        return a->id > b->id;
    });
    if (std::size_t(limit) < selected.size())
        selected.resize(std::size_t(limit));

    const std::vector<std::string> requested =
        _requestedAttributes(request).value_or(std::vector<std::string>{"job-uri", "job-id"});
    std::vector<IppAttributeGroup> groups;
    groups.reserve(selected.size());
    for (const auto &job : selected)
        groups.push_back({IppTag::jobAttributes, job->attributes(requested)});
    return _response(request, IppStatus::successfulOk, std::move(groups));
}

IppMessage IppOperations::getPrinterAttributes(IppPrinter &printer, const IppMessage &request) {
    const std::vector<std::string> requested = _requestedAttributes(request).value_or(std::vector<std::string>{"all"});
    std::vector<IppAttribute> returned = printer.attributes(requested);
    std::vector<IppAttribute> unsupported = _unsupportedAttributes(returned, requested);
    std::vector<IppAttributeGroup> groups;
    if (!unsupported.empty())
        groups.push_back({IppTag::unsupportedAttributes, std::move(unsupported)});
    groups.push_back({IppTag::printerAttributes, std::move(returned)});
    return _response(request, IppStatus::successfulOk, std::move(groups));
}

QByteArray IppOperations::encodedPrinterAttributes(const IppPrinter &printer, const IppMessage &request) {
    const std::vector<std::string> requested = _requestedAttributes(request).value_or(std::vector<std::string>{"all"});
    QByteArray printerGroup;
    const std::vector<std::string> unsupported = printer.appendEncodedAttributes(printerGroup, requested);

    // The answer's head (version, status, request id) and operation group, as _response
    // makes them; the group is the same in every answer.
    static const QByteArray kOperationGroup = [] {
        const IppAttributeGroup group = _responseOperationGroup(IppStatus::successfulOk);
        QByteArray bytes(1, char(group.tag));
        for (const IppAttribute &a : group.attributes)
            IppCodec::appendAttribute(bytes, a);
        return bytes;
    }();
    QByteArray out = IppCodec::encode(_responseHead(request, IppStatus::successfulOk));
    out.chop(1); // the end tag comes last
    out.reserve(out.size() + kOperationGroup.size() + printerGroup.size() + 3 + 32 * qsizetype(unsupported.size()));
    out.append(kOperationGroup);
    if (!unsupported.empty()) {
        out.append(char(IppTag::unsupportedAttributes));
        for (const std::string &name : unsupported)
            IppCodec::appendAttribute(out, _unsupportedAttribute(name));
    }
    out.append(char(IppTag::printerAttributes));
    out.append(printerGroup);
    out.append(char(IppTag::endOfAttributes));
    return out;
}
