#include "cups_printers.h"

#include "native_print_log.h"

#include <QPageSize>
#include <QSet>
#include <QSizeF>

#include <cups/cups.h>

#include <cmath>

namespace host {

namespace {

constexpr int kFirstDerivedCode = 32768;
constexpr int kDerivedCodeRange = 32767; // 32768..65534

// One connection to the scheduler, closed with the object.
class Connection {
public:
    Connection()
        : _http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             30000, nullptr)) {}
    ~Connection() {
        if (_http)
            httpClose(_http);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    http_t *get() const { return _http; }

private:
    http_t *_http;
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

QueueLookup openDest(http_t *http, const QString &name, DestHolder &holder) {
    if (!http)
        return QueueLookup::Unreachable;
    if (name.isEmpty())
        return QueueLookup::NoQueue; // never fall back to the default queue
    const QByteArray utf8 = name.toUtf8();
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

int statusFromCups(int printerState, const QByteArray &reasons, bool acceptingJobs) {
    const QList<QByteArray> list = reasons.split(',');
    if (list.contains("offline-report") || !acceptingJobs)
        return StatusDisconnected;
    switch (printerState) {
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

QList<PrinterEntry> listPrinters() {
    QList<PrinterEntry> entries;
    Connection connection;
    if (!connection.get())
        return entries;
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(connection.get(), &dests);
    for (int i = 0; i < count; ++i) {
        const cups_dest_t &dest = dests[i];
        if (dest.instance)
            continue; // an lpoptions instance is the same queue again
        PrinterEntry entry;
        entry.name = QString::fromUtf8(dest.name);
        entry.driverName = QString::fromUtf8(
            cupsGetOption("printer-make-and-model", dest.num_options, dest.options));
        entry.isDefault = dest.is_default != 0;
        const char *state = cupsGetOption("printer-state", dest.num_options, dest.options);
        const QByteArray reasons = cupsGetOption("printer-state-reasons", dest.num_options, dest.options);
        const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest.num_options, dest.options);
        const bool isAccepting = !accepting || QByteArray(accepting) == "true";
        const int stateValue = state ? std::atoi(state) : IPP_PSTATE_IDLE;
        entry.status = statusFromCups(stateValue, reasons, isAccepting);
        nativePrintLog(QStringLiteral("[PrinterProbe] %1 State=%2 Reasons=%3 Accepting=%4")
                           .arg(entry.name)
                           .arg(stateValue)
                           .arg(reasons.isEmpty() ? QStringLiteral("(null)") : QString::fromUtf8(reasons))
                           .arg(isAccepting ? QStringLiteral("YES") : QStringLiteral("NO")));
        if (entry.status == StatusDisconnected)
            nativePrintLog(QStringLiteral("[PrinterProbe] %1 -> DISCONNECTED (%2)")
                               .arg(entry.name, isAccepting ? QStringLiteral("offline-report")
                                                            : QStringLiteral("not accepting jobs")));
        entries.append(entry);
    }
    cupsFreeDests(count, dests);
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
