#pragma once

// The IPP print service: a stage of the web server's pipeline that answers IPP requests
// for the virtual printers, and the operations behind it.
//
//   http::Pipeline()
//       .add(requestLogging).add(cors)
//       .add(ippMiddleware(entriesOfTheRegistry, onJobReceived))
//       .add(errors).add(pin) ...

#include "ipp/ipp_codec.h"
#include "ipp/ipp_job.h"
#include "ipp/ipp_printer.h"
#include "platform/http_router.h"
#include "platform/pace.h"
#include "platform/peer_share.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The virtual-printer registry's entry; the service only passes it on to the job callback.
struct VirtualPrinterEntry;

// What the service needs of one registry entry.
struct IppServiceTarget {
    QString key; // "<size code>-<mode name>", the last segment of "/ipp/print/<key>"
    std::shared_ptr<IppPrinter> printer;
    std::shared_ptr<const VirtualPrinterEntry> entry;
};

// The registry's entries in registration order, copied at the call.
using IppTargetSource = std::function<std::vector<IppServiceTarget>()>;

// What the job callback made of a document that arrived whole.
enum class IppJobIntake {
    // Taken: it waits to be printed, or it was refused and the job aborted on the spot.
    taken,
    // No room beside the documents already waiting: the client is answered
    // server-error-busy and the job is left as it was before the request (a new one is
    // not kept), so the client can send it again later.
    noRoom,
};

// Called, without being waited for, with each job whose document arrived whole; the
// target is absent when the request reached the first printer by the fallback path. What
// it does before it returns is already reflected in the answer.
using IppJobCallback =
    std::function<IppJobIntake(std::shared_ptr<IppJob> job, std::optional<IppServiceTarget> target)>;

// IPP status codes the service sends.
struct IppStatus {
    static constexpr int successfulOk = 0x0000;
    static constexpr int clientErrorBadRequest = 0x0400;
    static constexpr int clientErrorNotPossible = 0x0404;
    static constexpr int clientErrorNotFound = 0x0406;
    static constexpr int clientErrorRequestEntityTooLarge = 0x0408;
    static constexpr int clientErrorAttributesOrValuesNotSupported = 0x040B;
    static constexpr int serverErrorOperationNotSupported = 0x0501;
    static constexpr int serverErrorVersionNotSupported = 0x0503;
    static constexpr int serverErrorNotAcceptingJobs = 0x0506;
    static constexpr int serverErrorBusy = 0x0507;
};

// RFC 8011 keyword of a status code, or nothing for a code outside 0x0000-0x0002,
// 0x0400-0x0412 and 0x0500-0x0509.
std::optional<std::string> ippStatusKeyword(int code);

// Largest request body (50 MiB); larger is answered client-error-request-entity-too-large.
inline constexpr qint64 kIppMaxBodyBytes = 52'428'800;
// Largest body of a request that carries no document. Its attributes take a few KiB, and
// these requests take no upload place, so many may be read at once: each may hold no more
// than a connection already holds of input read ahead.
inline constexpr qint64 kIppMaxBodyWithoutDocument = 256 * 1024;
// Requests carrying a document (Print-Job, Send-Document) received at once across all
// virtual printers; more get server-error-busy. Every other operation is answered beside
// them, so a phone polling its status while it uploads is never told to wait.
inline constexpr int kIppMaxRequestsInFlight = 3;

struct IppServiceOptions {
    // A document must keep arriving at this pace; slower, it is cut and its upload place
    // freed. One that keeps it has no time limit. A request without a document has the
    // server's body time limit instead.
    pace::Rule documentPace = {};
    // Upload places are taken in turn: one held longer than a minute is given up for a
    // phone that finds them all taken, and a phone whose upload was cut waits 30 s behind
    // the phones that wait.
    peer_share::Rules uploadTurns{.longestHoldMs = 60'000, .pauseAfterCutMs = 30'000};
};

// The pipeline stage: takes a POST whose Content-Type begins with "application/ipp" and
// answers it; passes everything else on.
http::Middleware ippMiddleware(IppTargetSource entries, IppJobCallback onJobReceived,
                               IppServiceOptions options = {});

// Requests carrying a document between taking their upload place and their answer,
// process-wide (the upload places' rules are those of the stage built last).
int ippRequestsInFlight();

// The stage's own answers (file-private in spirit; here for the tests).
namespace ipp_print_service {
// HTTP 200 with the encoded message as "application/ipp".
http::Response _ippResponse(const IppMessage &message);
http::Response _ippResponse(QByteArray encodedMessage);
// An error answer built from the raw request body (its request id when it has 8 bytes).
http::Response _ippErrorResponse(QByteArrayView body, int statusCode);
IppAttributeGroup _operationAttributesGroup(const std::string &statusMessage);
} // namespace ipp_print_service

// The operations, each against one virtual printer.
class IppOperations {
public:
    using JobCallback = std::function<IppJobIntake(std::shared_ptr<IppJob>)>;

    static IppMessage printJob(IppPrinter &printer, const IppMessage &request, const JobCallback &onJob);
    static IppMessage validateJob(const IppMessage &request);
    // `peer` (peer_share::keyOf of the client; empty: not counted per peer) holds at most
    // its share of the printer's jobs awaiting a document.
    static IppMessage createJob(IppPrinter &printer, const IppMessage &request, const QString &peer = {});
    static IppMessage sendDocument(IppPrinter &printer, const IppMessage &request, const JobCallback &onJob);
    static IppMessage cancelJob(IppPrinter &printer, const IppMessage &request);
    static IppMessage getJobAttributes(IppPrinter &printer, const IppMessage &request);
    static IppMessage getJobs(IppPrinter &printer, const IppMessage &request);
    static IppMessage getPrinterAttributes(IppPrinter &printer, const IppMessage &request);
    // The same answer, encoded: put together from the printer's kept attribute bytes
    // instead of built and encoded value by value (the bytes are the same).
    static QByteArray encodedPrinterAttributes(const IppPrinter &printer, const IppMessage &request);

    static IppMessage _response(const IppMessage &request, int statusCode = IppStatus::successfulOk,
                                std::vector<IppAttributeGroup> additionalGroups = {});
    static IppMessage _errorResponse(const IppMessage &request, int statusCode);
    // An answer's version, status and request id, without groups.
    static IppMessage _responseHead(const IppMessage &request, int statusCode);
    static IppAttributeGroup _responseOperationGroup(int statusCode);
    static const IppAttributeGroup *_getAttributesForGroup(const IppMessage &request);
    static const IppValue *_getFirstValue(const IppAttributeGroup *attributes, std::string_view name);
    static std::shared_ptr<IppJob> _getJobFromRequest(const IppPrinter &printer, const IppMessage &request);
    // Each name once, in the order first asked for.
    static std::optional<std::vector<std::string>> _requestedAttributes(const IppMessage &request);
    static std::vector<IppAttribute> _unsupportedAttributes(const std::vector<IppAttribute> &returned,
                                                           const std::vector<std::string> &requested);
    static IppAttribute _unsupportedAttribute(const std::string &name);

private:
    static std::optional<IppMessage> _refuseCopies(const IppMessage &request);
    static IppAttributeGroup _jobGroup(const IppJob &job);
};
