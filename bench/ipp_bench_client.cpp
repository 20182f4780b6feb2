// A small libcups client loop for the IPP benchmark (bench/ipp.sh): the same requests
// against any IPP printer, one keep-alive connection, one request at a time.
//
//   ipp_bench_client gpa   <host> <port> <resource> <seconds>
//       Get-Printer-Attributes (requested-attributes all) for that long; prints
//       "gpa requests=<n> seconds=<s> rps=<r>".
//   ipp_bench_client print <host> <port> <resource> <count> <file.jpg>
//       Print-Job of the file, <count> times; prints "print count=<n> median_ms=<m>
//       min_ms=<m> max_ms=<m>", each time taken from the first byte sent to the response.
#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Adds the operation attributes every request here shares. The caller owns the returned request.
ipp_t *newRequest(ipp_op_t op, const std::string &uri) {
    ipp_t *request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
    return request;
}

// Sends requests back to back until the deadline. The clock is checked only before each request,
// so the last one can finish after the deadline; elapsed is measured afterwards, so rps divides by
// the real span. For example, 5000 requests in 10.02 s print rps=499.0.
int getPrinterAttributes(http_t *http, const std::string &uri, const std::string &resource, double seconds) {
    long count = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        ipp_t *request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
        // cupsDoRequest frees the request itself, so only the response is deleted.
        ipp_t *response = cupsDoRequest(http, request, resource.c_str());
        // The first failure ends the run with 1 and prints no figures; ippDelete accepts a null
        // response.
        if (!response || ippGetStatusCode(response) != IPP_STATUS_OK) {
            std::fprintf(stderr, "Get-Printer-Attributes failed: %s\n", cupsLastErrorString());
            ippDelete(response);
            return 1;
        }
        ippDelete(response);
        ++count;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("gpa requests=%ld seconds=%.2f rps=%.1f\n", count, elapsed, double(count) / elapsed);
    return 0;
}

int printJobs(http_t *http, const std::string &uri, const std::string &resource, int count, const char *file) {
    std::ifstream in(file, std::ios::binary);
    // An unreadable file and an empty file both leave the vector empty and get the same error.
    const std::vector<char> document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (document.empty()) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 1;
    }
    std::vector<double> ms;
    // Busy retries are counted across all jobs and capped at 1000, which at 10 ms each is roughly
    // 10 s of waiting in total.
    int busy = 0;
    for (int i = 0; i < count; ++i) {
        ipp_t *request = newRequest(IPP_OP_PRINT_JOB, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "bench.jpg");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/jpeg");
        const auto start = Clock::now();
        // The declared length is the encoded IPP message plus the JPEG, so both go as one body. A
        // CONTINUE status means the document bytes may follow.
        http_status_t status = cupsSendRequest(http, request, resource.c_str(), ippLength(request) + document.size());
        constexpr std::size_t kPiece = 64 * 1024;
        // Writes 64 KiB pieces and stops at the first write that does not answer CONTINUE. For
        // example, a 150,000-byte file goes as 65,536 + 65,536 + 18,928.
        for (std::size_t at = 0; status == HTTP_STATUS_CONTINUE && at < document.size(); at += kPiece)
            status = cupsWriteRequestData(http, document.data() + at, std::min(kPiece, document.size() - at));
        ipp_t *response = status == HTTP_STATUS_CONTINUE ? cupsGetResponse(http, resource.c_str()) : nullptr;
        // The time covers sending, uploading and waiting for the response, and it is taken even
        // for a busy try.
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // cupsSendRequest leaves the request to the caller, unlike cupsDoRequest.
        ippDelete(request);
        if (response && ippGetStatusCode(response) == IPP_STATUS_ERROR_BUSY && busy < 1000) {
            // a printer that takes one job at a time: wait for it, this try does not count
            ippDelete(response);
            ++busy;
            // Cancels the loop's increment, so the same job slot is tried again.
            --i;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Statuses up to IPP_STATUS_OK_CONFLICTING are successful variants. Anything higher, or no
        // response at all, ends the run.
        if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
            std::fprintf(stderr, "Print-Job failed: %s\n", cupsLastErrorString());
            ippDelete(response);
            return 1;
        }
        ippDelete(response);
        ms.push_back(took);
    }
    // For an even number of times the median is the upper middle value: with 4 times it is ms[2].
    std::sort(ms.begin(), ms.end());
    std::printf("print count=%d bytes=%zu median_ms=%.2f min_ms=%.2f max_ms=%.2f\n", count, document.size(),
                ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: ipp_bench_client gpa|print <host> <port> <resource> <seconds|count> [file]\n");
        return 2;
    }
    const std::string mode = argv[1], host = argv[2], resource = argv[4];
    const int port = std::atoi(argv[3]);
    const std::string uri = "ipp://" + host + ":" + std::to_string(port) + resource;
    // One unencrypted, blocking connection with a 30 s timeout carries every request of the run.
    http_t *http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http) {
        std::fprintf(stderr, "cannot connect to %s:%d\n", host.c_str(), port);
        return 1;
    }
    // rc stays 2 for an unknown mode, or for print without a file argument.
    int rc = 2;
    if (mode == "gpa")
        rc = getPrinterAttributes(http, uri, resource, std::atof(argv[5]));
    else if (mode == "print" && argc >= 7)
        rc = printJobs(http, uri, resource, std::atoi(argv[5]), argv[6]);
    httpClose(http);
    return rc;
}
