#include "cups_printers.h"

#include "native_print_log.h"

#include <QPageSize>
#include <QSet>
#include <QSizeF>

#include <cups/cups.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>

namespace host {

namespace {

constexpr int kFirstDerivedCode = 32768;
constexpr int kDerivedCodeRange = 32767; // 32768..65534

std::atomic<qint64> g_timeoutMs{kDefaultCupsTimeout.count()};

// A wait that ran out is not extended: the call fails as if the scheduler were gone.
int giveUp(http_t *, void *) { return 0; }

// One connection to the scheduler, closed with the object. Every wait on it (connect,
// answer, sending) is bounded by cupsTimeout().
class Connection {
public:
    Connection() {
        const qint64 ms = std::max<qint64>(1, g_timeoutMs.load());
        _http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             int(std::min<qint64>(ms, std::numeric_limits<int>::max())), nullptr);
        if (_http)
            httpSetTimeout(_http, double(ms) / 1000.0, giveUp, nullptr);
    }
    ~Connection() {
        if (_http)
            httpClose(_http);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    http_t *get() const { return _http; }

private:
    http_t *_http = nullptr;
};

struct DestHolder {
    cups_dest_t *dest = nullptr;
    cups_dinfo_t *info = nullptr;
    ~DestHolder() {
        if (info)
            cupsFreeDestInfo(info);
        if (dest)
            cupsFreeDests(1, dest);
    }
};

// Whether the scheduler has a queue of this name. Asked directly, because
// cupsGetNamedDest goes looking on the network (DNS-SD, over a connection of its own and
// without our time limit) for a name the scheduler does not know or does not answer for.
QueueLookup findQueue(http_t *http, const QByteArray &name) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", name.constData()) < HTTP_URI_STATUS_OK)
        return QueueLookup::NoQueue;
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t *response = cupsDoRequest(http, request, "/");
    const ipp_status_t status = cupsLastError();
    const bool answered = response != nullptr;
    ippDelete(response);
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return QueueLookup::NoQueue;
    return answered && status <= IPP_STATUS_OK_CONFLICTING ? QueueLookup::Found : QueueLookup::Unreachable;
}

QueueLookup openDest(http_t *http, const QString &name, DestHolder &holder) {
    if (!http)
        return QueueLookup::Unreachable;
    if (name.isEmpty())
        return QueueLookup::NoQueue; // never fall back to the default queue
    const QByteArray utf8 = name.toUtf8();
    if (const QueueLookup found = findQueue(http, utf8); found != QueueLookup::Found)
        return found;
    holder.dest = cupsGetNamedDest(http, utf8.constData(), nullptr);
    if (!holder.dest) {
        const ipp_status_t status = cupsLastError();
        return (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_OK)
                   ? QueueLookup::NoQueue
                   : QueueLookup::Unreachable;
    }
    holder.info = cupsCopyDestInfo(http, holder.dest);
    if (!holder.info)
        return QueueLookup::Unreachable;
    return QueueLookup::Found;
}

QByteArray attrValue(ipp_attribute_t *attr, int index) {
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return QByteArray::number(ippGetInteger(attr, index));
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXT:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_TEXTLANG:
        return QByteArray(ippGetString(attr, index, nullptr));
    default:
        return {};
    }
}

QString qualityLabel(const QByteArray &value) {
    if (value == "3")
        return QStringLiteral("Draft");
    if (value == "4")
        return QStringLiteral("Normal");
    if (value == "5")
        return QStringLiteral("High");
    return QString::fromUtf8(value);
}

ChoiceOption readChoice(http_t *http, const DestHolder &d, const char *name, const QString &label) {
    ChoiceOption option;
    option.name = name;
    option.label = label;
    ipp_attribute_t *supported = cupsFindDestSupported(http, d.dest, d.info, name);
    if (!supported)
        return option;
    const int count = ippGetCount(supported);
    for (int i = 0; i < count; ++i) {
        const QByteArray value = attrValue(supported, i);
        if (value.isEmpty())
            continue;
        QString text;
        if (option.name == "print-quality") {
            text = qualityLabel(value);
        } else {
            const char *localized =
                cupsLocalizeDestValue(http, d.dest, d.info, name, value.constData());
            text = localized ? QString::fromUtf8(localized) : QString::fromUtf8(value);
        }
        option.values.append({value, text});
    }
    if (ipp_attribute_t *def = cupsFindDestDefault(http, d.dest, d.info, name))
        option.defaultValue = attrValue(def, 0);
    if (option.defaultValue.isEmpty())
        option.defaultValue = cupsGetOption(name, d.dest->num_options, d.dest->options);
    bool known = false;
    for (const auto &v : option.values)
        known = known || v.first == option.defaultValue;
    if (!known && !option.values.isEmpty())
        option.defaultValue = option.values.first().first;
    return option;
}

int toDpi(int value, ipp_res_t units) {
    return units == IPP_RES_PER_CM ? int(std::lround(value * 2.54)) : value;
}

} // namespace

bool isJobChoiceOption(const QByteArray &name) {
    static const QSet<QByteArray> names{"media-source", "media-type", "print-quality",
                                        "print-color-mode", "output-bin", "finishings"};
    return names.contains(name);
}

int statusFromCups(std::optional<int> printerState, const QByteArray &reasons, bool acceptingJobs) {
    const QList<QByteArray> list = reasons.split(',');
    if (!printerState || list.contains("offline-report") || !acceptingJobs)
        return StatusDisconnected;
    switch (*printerState) {
    case IPP_PSTATE_STOPPED:
        return StatusAttention;
    case IPP_PSTATE_PROCESSING:
        return StatusBusy;
    default:
        return StatusReady;
    }
}

std::uint16_t derivedPaperCode(const QByteArray &media) {
    std::uint32_t hash = 2166136261u;
    for (char c : media) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return std::uint16_t(kFirstDerivedCode + hash % kDerivedCodeRange);
}

void assignPaperCodes(QList<PaperEntry> &papers) {
    QSet<int> used;
    for (PaperEntry &paper : papers) {
        const auto id = QPageSize::id(QSizeF(paper.widthMm, paper.heightMm), QPageSize::Millimeter,
                                      QPageSize::FuzzyMatch);
        const int windowsId = id == QPageSize::Custom ? 0 : QPageSize::windowsId(id);
        int code = 0;
        if (windowsId > 0 && windowsId < 256 && !used.contains(windowsId)) {
            code = windowsId;
        } else {
            code = derivedPaperCode(paper.media);
            while (used.contains(code))
                code = kFirstDerivedCode + (code - kFirstDerivedCode + 1) % kDerivedCodeRange;
        }
        used.insert(code);
        paper.code = code;
    }
}

const PaperEntry *QueueInfo::paperByCode(int code) const {
    for (const auto &paper : papers)
        if (paper.code == code)
            return &paper;
    return nullptr;
}

const PaperEntry *QueueInfo::paperByMedia(const QByteArray &media) const {
    for (const auto &paper : papers)
        if (paper.media == media)
            return &paper;
    return nullptr;
}

DeviceMode QueueInfo::defaultDeviceMode() const {
    DeviceMode mode;
    mode.fields = DeviceMode::kOrientationField | DeviceMode::kCopiesField;
    mode.orientation = std::int16_t(defaultOrientation);
    mode.copies = 1;
    if (const PaperEntry *paper = paperByMedia(defaultMedia)) {
        mode.fields |= DeviceMode::kPaperSizeField | DeviceMode::kPaperLengthField |
                       DeviceMode::kPaperWidthField;
        mode.paperSize = std::uint16_t(paper->code);
        mode.paperLength = std::int16_t(std::lround(paper->length / 10.0));
        mode.paperWidth = std::int16_t(std::lround(paper->width / 10.0));
        mode.setOption("media", paper->media);
    }
    for (const auto &choice : choices)
        if (!choice.defaultValue.isEmpty())
            mode.setOption(choice.name, choice.defaultValue);
    return mode;
}

std::chrono::milliseconds cupsTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

void setCupsTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = std::max<qint64>(1, timeout.count()); }

QList<PrinterEntry> listPrinters() {
    QList<PrinterEntry> entries;
    Connection connection;
    http_t *http = connection.get();
    if (!http)
        return entries;
    // CUPS-Get-Printers, not cupsGetDests2: that one adds the printers it finds on the
    // network by DNS-SD, which are no queues of the scheduler.
    static const char *const kAttributes[] = {"printer-name", "printer-state", "printer-state-reasons",
                                              "printer-is-accepting-jobs", "printer-make-and-model"};
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kAttributes)), nullptr, kAttributes);
    ipp_t *response = cupsDoRequest(http, request, "/");
    const ipp_status_t status = cupsLastError();
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        // Not-found is how the scheduler says it has no queue at all.
        if (status != IPP_STATUS_ERROR_NOT_FOUND)
            nativePrintLog(QStringLiteral("[PrinterProbe] The scheduler did not list its printers: ") +
                           QString::fromUtf8(cupsLastErrorString()));
        ippDelete(response);
        return entries;
    }

    // The user's default (lpoptions, environment), else the scheduler's.
    QString defaultName;
    if (cups_dest_t *dest = cupsGetNamedDest(http, nullptr, nullptr)) {
        defaultName = QString::fromUtf8(dest->name);
        cupsFreeDests(1, dest);
    }

    for (ipp_attribute_t *attr = ippFirstAttribute(response); attr;) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
            attr = ippNextAttribute(response);
            continue;
        }
        QString name, model;
        std::optional<int> state;
        QByteArrayList reasonList;
        bool accepting = true;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
            const QByteArray key = ippGetName(attr);
            if (key == "printer-name")
                name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
            else if (key == "printer-make-and-model")
                model = QString::fromUtf8(ippGetString(attr, 0, nullptr));
            else if (key == "printer-state" && ippGetValueTag(attr) == IPP_TAG_ENUM)
                state = ippGetInteger(attr, 0);
            else if (key == "printer-is-accepting-jobs" && ippGetValueTag(attr) == IPP_TAG_BOOLEAN)
                accepting = ippGetBoolean(attr, 0) != 0;
            else if (key == "printer-state-reasons")
                for (int i = 0; i < ippGetCount(attr); ++i)
                    reasonList.append(ippGetString(attr, i, nullptr));
        }
        if (name.isEmpty())
            continue;
        const QByteArray reasons = reasonList.join(',');
        PrinterEntry entry;
        entry.name = name;
        entry.driverName = model;
        entry.isDefault = name == defaultName;
        entry.status = statusFromCups(state, reasons, accepting);
        nativePrintLog(QStringLiteral("[PrinterProbe] %1 State=%2 Reasons=%3 Accepting=%4")
                           .arg(entry.name, state ? QString::number(*state) : QStringLiteral("(null)"),
                                reasons.isEmpty() ? QStringLiteral("(null)") : QString::fromUtf8(reasons),
                                accepting ? QStringLiteral("YES") : QStringLiteral("NO")));
        if (entry.status == StatusDisconnected)
            nativePrintLog(QStringLiteral("[PrinterProbe] %1 -> DISCONNECTED (%2)")
                               .arg(entry.name, !state       ? QStringLiteral("no state")
                                                : !accepting ? QStringLiteral("not accepting jobs")
                                                             : QStringLiteral("offline-report")));
        entries.append(entry);
    }
    ippDelete(response);
    return entries;
}

QueueLookup queryQueue(const QString &name, QueueInfo *info) {
    Connection connection;
    DestHolder d;
    const QueueLookup lookup = openDest(connection.get(), name, d);
    if (lookup != QueueLookup::Found)
        return lookup;
    http_t *http = connection.get();
    info->name = name;

    // Sizes in the queue's own order (media-supported), each with its edges.
    if (ipp_attribute_t *media = cupsFindDestSupported(http, d.dest, d.info, "media")) {
        QSet<QByteArray> seen;
        const int count = ippGetCount(media);
        for (int i = 0; i < count; ++i) {
            const QByteArray keyword = ippGetString(media, i, nullptr);
            if (keyword.isEmpty() || seen.contains(keyword) || keyword.startsWith("custom_min_") ||
                keyword.startsWith("custom_max_"))
                continue;
            cups_size_t size{};
            if (!cupsGetDestMediaByName(http, d.dest, d.info, keyword.constData(),
                                        CUPS_MEDIA_FLAGS_DEFAULT, &size))
                continue;
            if (size.width <= 0 || size.length <= 0)
                continue;
            seen.insert(keyword);
            PaperEntry paper;
            paper.media = keyword;
            const char *localized = cupsLocalizeDestMedia(http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
            paper.name = (localized ? QString::fromUtf8(localized) : QString::fromUtf8(keyword)).left(64);
            paper.width = size.width;
            paper.length = size.length;
            paper.left = size.left;
            paper.right = size.right;
            paper.top = size.top;
            paper.bottom = size.bottom;
            paper.widthMm = size.width / 100.0;
            paper.heightMm = size.length / 100.0;
            info->papers.append(paper);
        }
    }
    assignPaperCodes(info->papers);

    if (ipp_attribute_t *media = cupsFindDestDefault(http, d.dest, d.info, "media")) {
        const QByteArray keyword = attrValue(media, 0);
        if (info->paperByMedia(keyword))
            info->defaultMedia = keyword;
    }
    cups_size_t defaultSize{};
    if (info->defaultMedia.isEmpty() && cupsGetDestMediaDefault(http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, &defaultSize)) {
        QByteArray media = defaultSize.media;
        if (!info->paperByMedia(media) && media.endsWith("_borderless"))
            media.chop(int(qstrlen("_borderless")));
        if (info->paperByMedia(media))
            info->defaultMedia = media;
    }
    if (info->defaultMedia.isEmpty()) {
        const QByteArray option = cupsGetOption("media", d.dest->num_options, d.dest->options);
        if (info->paperByMedia(option))
            info->defaultMedia = option;
        else if (!info->papers.isEmpty())
            info->defaultMedia = info->papers.first().media;
    }

    ipp_attribute_t *resolution = cupsFindDestDefault(http, d.dest, d.info, "printer-resolution");
    if (!resolution || ippGetValueTag(resolution) != IPP_TAG_RESOLUTION)
        resolution = cupsFindDestSupported(http, d.dest, d.info, "printer-resolution");
    if (resolution && ippGetValueTag(resolution) == IPP_TAG_RESOLUTION) {
        int yres = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int xres = ippGetResolution(resolution, 0, &yres, &units);
        info->dpiX = toDpi(xres, units);
        info->dpiY = toDpi(yres, units);
    }

    if (ipp_attribute_t *orientation = cupsFindDestDefault(http, d.dest, d.info, "orientation-requested")) {
        const int value = ippGetValueTag(orientation) == IPP_TAG_ENUM ? ippGetInteger(orientation, 0) : 3;
        info->defaultOrientation =
            (value == IPP_ORIENT_LANDSCAPE || value == IPP_ORIENT_REVERSE_LANDSCAPE) ? 2 : 1;
    }

    const struct {
        const char *name;
        const char *label;
    } choiceNames[] = {{"media-source", "Paper source"},
                       {"media-type", "Paper type"},
                       {"print-quality", "Print quality"},
                       {"print-color-mode", "Color mode"},
                       {"output-bin", "Output tray"}};
    for (const auto &choice : choiceNames) {
        ChoiceOption option = readChoice(http, d, choice.name, QString::fromUtf8(choice.label));
        if (!option.values.isEmpty())
            info->choices.append(option);
    }
    return QueueLookup::Found;
}

int submitJob(const JobSubmission &job, int *jobId) {
    Connection connection;
    DestHolder d;
    const QueueLookup lookup = openDest(connection.get(), job.printerName, d);
    if (lookup == QueueLookup::NoQueue)
        return 13;
    if (lookup != QueueLookup::Found)
        return 9;
    http_t *http = connection.get();

    int numOptions = 0;
    cups_option_t *options = nullptr;
    for (const auto &[name, value] : job.options)
        numOptions = cupsAddOption(name.constData(), value.constData(), numOptions, &options);

    const QByteArray title = job.title.toUtf8();
    int id = 0;
    const ipp_status_t created =
        cupsCreateDestJob(http, d.dest, d.info, &id, title.constData(), numOptions, options);
    cupsFreeOptions(numOptions, options);
    if (created > IPP_STATUS_OK_CONFLICTING || id <= 0) {
        nativePrintLog(QStringLiteral("CUPS could not create the job: %1")
                           .arg(QString::fromUtf8(cupsLastErrorString())));
        return 9;
    }
    if (jobId)
        *jobId = id;

    auto cancel = [&] {
        nativePrintLog(QStringLiteral("CUPS could not take the document: %1")
                           .arg(QString::fromUtf8(cupsLastErrorString())));
        cupsCancelDestJob(http, d.dest, id);
    };
    if (cupsStartDestDocument(http, d.dest, d.info, id, title.constData(),
                              job.documentFormat.constData(), 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        cancel();
        return 10;
    }
    constexpr qsizetype kChunk = 64 * 1024;
    for (qsizetype offset = 0; offset < job.document.size(); offset += kChunk) {
        const qsizetype n = std::min(kChunk, job.document.size() - offset);
        if (cupsWriteRequestData(http, job.document.constData() + offset, size_t(n)) != HTTP_STATUS_CONTINUE) {
            cupsFinishDestDocument(http, d.dest, d.info);
            cancel();
            return 10;
        }
    }
    if (cupsFinishDestDocument(http, d.dest, d.info) > IPP_STATUS_OK_CONFLICTING) {
        nativePrintLog(QStringLiteral("CUPS could not close the job: %1")
                           .arg(QString::fromUtf8(cupsLastErrorString())));
        return 11;
    }
    return 0;
}

} // namespace host
