#include "ipp/ipp_printer.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/print_limits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

struct BuiltInMedia {
    const char *keyword;
    int32_t x;
    int32_t y;
};

// Offered by a printer that stands for no particular print size.
constexpr BuiltInMedia kBuiltInMedia[] = {
    {"na_index-4x6_4x6in", 10160, 15240}, {"na_5x7_5x7in", 12700, 17780},
    {"custom_6x8in_6x8in", 15240, 20320}, {"custom_2x6in_2x6in", 5080, 15240},
    {"custom_2x8in_2x8in", 5080, 20320},
};

const IppAttributeGroup *firstGroup(const IppMessage &message, int tag) {
    for (const IppAttributeGroup &g : message.groups)
        if (g.tag == tag)
            return &g;
    return nullptr;
}

const IppValue *firstValue(const IppAttributeGroup *group, std::string_view name) {
    if (!group)
        return nullptr;
    for (const IppAttribute &a : group->attributes)
        if (a.name == name)
            return a.values.empty() ? nullptr : &a.values.front();
    return nullptr;
}

std::optional<QString> textValue(const IppAttributeGroup *group, std::string_view name) {
    const IppValue *v = firstValue(group, name);
    if (!v)
        return std::nullopt;
    return QString::fromStdString(ippRequireText(*v, name));
}

IppCollection mediaSize(int32_t x, int32_t y) {
    return {IppAttribute::of("x-dimension", IppTag::integer, x), IppAttribute::of("y-dimension", IppTag::integer, y)};
}

IppCollection mediaCol(int32_t x, int32_t y, const std::string &keyword) {
    return {
        IppAttribute::of("media-size", IppTag::begCollection, mediaSize(x, y)),
        IppAttribute::of("media-size-name", IppTag::keyword, keyword),
        IppAttribute::of("media-top-margin", IppTag::integer, int32_t(0)),
        IppAttribute::of("media-bottom-margin", IppTag::integer, int32_t(0)),
        IppAttribute::of("media-left-margin", IppTag::integer, int32_t(0)),
        IppAttribute::of("media-right-margin", IppTag::integer, int32_t(0)),
        IppAttribute::of("media-type", IppTag::keyword, "photographic"),
    };
}

std::vector<IppValue> texts(std::initializer_list<const char *> items) {
    std::vector<IppValue> values;
    values.reserve(items.size());
    for (const char *s : items)
        values.emplace_back(std::string(s));
    return values;
}

} // namespace

bool ippIsRequested(const std::vector<std::string> &requested, std::string_view name) {
    for (const std::string &r : requested)
        if (r == name || r == "all")
            return true;
    return false;
}

IppPrinter::IppPrinter(QString name_, QString uri_)
    : name(std::move(name_)), uri(std::move(uri_)), startTime(ippLocalNow()) {}

IppPrinter::IppPrinter(QString name_, QString uri_, double widthMm, double heightMm)
    : IppPrinter(std::move(name_), std::move(uri_)) {
    mediaWidth = int(std::lround(widthMm * 100));
    mediaHeight = int(std::lround(heightMm * 100));
    mediaKeyword = mediaKeywordFromSize(widthMm, heightMm);
}

QString IppPrinter::mediaKeywordFromSize(double widthMm, double heightMm) {
    const long w = std::lround(widthMm);
    const long h = std::lround(heightMm);
    const QString key = QStringLiteral("%1x%2").arg(std::min(w, h)).arg(std::max(w, h));
    static const std::pair<const char *, const char *> known[] = {
        {"102x152", "na_index-4x6_4x6in"}, {"127x178", "na_5x7_5x7in"},
        {"152x203", "custom_6x8in_6x8in"}, {"51x152", "custom_2x6in_2x6in"},
        {"51x203", "custom_2x8in_2x8in"},  {"89x127", "na_3.5x5_3.5x5in"},
    };
    for (const auto &[k, keyword] : known)
        if (key == QLatin1String(k))
            return QString::fromLatin1(keyword);
    return QStringLiteral("custom_%1x%2mm_%1x%2mm").arg(w).arg(h);
}

std::shared_ptr<IppJob> IppPrinter::createJob(QByteArray documentData, const IppMessage &request) {
    const IppAttributeGroup *jobGroup = firstGroup(request, IppTag::jobAttributes);
    const IppAttributeGroup *opGroup = firstGroup(request, IppTag::operationAttributes);

    auto job = std::make_shared<IppJob>();
    if (const IppValue *copies = firstValue(jobGroup, "copies"))
        job->copies = ippRequireInteger(*copies, "copies");
    job->jobName = textValue(opGroup, "job-name");
    job->userName = textValue(opGroup, "requesting-user-name");
    job->compression = textValue(opGroup, "compression");
    job->documentFormat = textValue(opGroup, "document-format");

    expireAwaitingJobs();

    job->id = ++lastJobId;
    job->uri = uri + QLatin1Char('/') + QString::number(job->id);
    job->state = IppJobState::pending;
    if (documentData.isEmpty())
        job->stateReasons = {QStringLiteral("job-incoming")};
    job->createdAt = ippLocalNow();
    job->documentData = std::move(documentData);
    job->printerStartTime = startTime;
    jobs.push_back(job);

    _cleanupOldJobs();

    devLog(QStringLiteral("[IppPrinter] Job #%1 created: %2 from %3")
               .arg(job->id)
               .arg(job->jobName ? devlog::clientText(*job->jobName) : QStringLiteral("untitled"),
                    job->userName ? devlog::clientText(*job->userName) : QStringLiteral("unknown")));
    return job;
}

void IppPrinter::forgetJob(int id) {
    std::erase_if(jobs, [id](const std::shared_ptr<IppJob> &job) { return job->id == id; });
}

void IppPrinter::expireAwaitingJobs() {
    const qint64 now = clock_now::nowMs();
    for (const auto &job : jobs) {
        if (!job->awaitingDocument() || now - job->createdAt.toMSecsSinceEpoch() < kAwaitingDocumentMs)
            continue;
        job->abort();
        devLog(QStringLiteral("[IppPrinter] Job #%1 aborted: no document within %2 minutes")
                   .arg(job->id)
                   .arg(kAwaitingDocumentMs / 60'000));
    }
}

std::size_t IppPrinter::awaitingDocumentCount() const {
    return std::size_t(std::count_if(jobs.begin(), jobs.end(),
                                     [](const std::shared_ptr<IppJob> &j) { return j->awaitingDocument(); }));
}

std::size_t IppPrinter::awaitingDocumentCountOf(const QString &peer) const {
    return std::size_t(std::count_if(jobs.begin(), jobs.end(), [&](const std::shared_ptr<IppJob> &j) {
        return j->awaitingDocument() && j->peer == peer;
    }));
}

std::shared_ptr<IppJob> IppPrinter::getJob(int id) const {
    for (const auto &job : jobs)
        if (job->id == id)
            return job;
    return nullptr;
}

void IppPrinter::_cleanupOldJobs() {
    if (jobs.size() <= kMaxJobs)
        return;
    std::size_t toRemove = jobs.size() - kMaxJobs;
    auto ended = [](const std::shared_ptr<IppJob> &j) {
        return j->state == IppJobState::completed || j->state == IppJobState::canceled ||
               j->state == IppJobState::aborted;
    };
    std::erase_if(jobs, [&](const std::shared_ptr<IppJob> &j) {
        if (toRemove == 0 || !ended(j))
            return false;
        --toRemove;
        return true;
    });
}

std::vector<IppAttribute> IppPrinter::attributes(const std::vector<std::string> &requested) const {
    const bool all = ippIsRequested(requested, "all");
    std::vector<IppAttribute> list;
    list.reserve(41);
    // Only what is asked for is built; the table order stays.
    auto add = [&](const char *attrName, int tag, auto &&makeValues) {
        if (all || ippIsRequested(requested, attrName))
            list.push_back(IppAttribute::of(attrName, tag, makeValues()));
    };
    auto one = [](IppValue v) { return [v = std::move(v)] { return std::vector<IppValue>{v}; }; };
    // The kept encoded table (appendEncodedAttributes) is made again only when the name,
    // uri, media or start time change: anything else read here must be a live value.
    const qint64 nowMs = clock_now::nowMs();
    auto live = [&](std::string_view attrName) {
        return [&, attrName] {
            return std::vector<IppValue>{*_liveValue(attrName, nowMs, startTime.toMSecsSinceEpoch())};
        };
    };

    const std::string nameUtf8 = name.toStdString();

    std::vector<std::string> mediaKeywords;
    std::vector<std::array<int32_t, 2>> mediaSizes;
    if (mediaWidth && mediaHeight) {
        mediaKeywords.push_back(mediaKeyword.value_or(QString()).toStdString());
        mediaSizes.push_back({*mediaWidth, *mediaHeight});
    } else {
        for (const BuiltInMedia &m : kBuiltInMedia) {
            mediaKeywords.emplace_back(m.keyword);
            mediaSizes.push_back({m.x, m.y});
        }
    }
    auto keywordValues = [&] { return std::vector<IppValue>(mediaKeywords.begin(), mediaKeywords.end()); };
    auto mediaCols = [&] {
        std::vector<IppValue> v;
        for (std::size_t i = 0; i < mediaSizes.size(); ++i)
            v.emplace_back(mediaCol(mediaSizes[i][0], mediaSizes[i][1], mediaKeywords[i]));
        return v;
    };

    add("printer-uri-supported", IppTag::uri, one(uri.toStdString()));
    add("uri-security-supported", IppTag::keyword, one("none"));
    add("uri-authentication-supported", IppTag::keyword, one("none"));
    add("printer-name", IppTag::nameWithLanguage, one(IppLangString{"en-us", nameUtf8}));
    add("printer-state", IppTag::enumeration, one(int32_t(3)));
    add("printer-state-reasons", IppTag::keyword, one("none"));
    add("ipp-versions-supported", IppTag::keyword, [] { return texts({"1.1", "2.0"}); });
    add("operations-supported", IppTag::enumeration, [] {
        return std::vector<IppValue>{int32_t(2), int32_t(4), int32_t(5), int32_t(6),
                                     int32_t(10), int32_t(11), int32_t(8), int32_t(9)};
    });
    add("charset-configured", IppTag::charset, one("utf-8"));
    add("charset-supported", IppTag::charset, one("utf-8"));
    add("natural-language-configured", IppTag::naturalLanguage, one("en-us"));
    add("generated-natural-language-supported", IppTag::naturalLanguage, one("en-us"));
    add("document-format-default", IppTag::mimeMediaType, one("image/jpeg"));
    add("document-format-supported", IppTag::mimeMediaType,
        [] { return texts({"image/urf", "image/jpeg", "image/png", "application/octet-stream"}); });
    add("printer-is-accepting-jobs", IppTag::boolean, one(true));
    add("queued-job-count", IppTag::integer, live("queued-job-count"));
    add("pdl-override-supported", IppTag::keyword, one("not-attempted"));
    add("printer-up-time", IppTag::integer, live("printer-up-time"));
    add("printer-current-time", IppTag::dateTime, live("printer-current-time"));
    add("compression-supported", IppTag::keyword, one("none"));
    add("printer-info", IppTag::text, one(nameUtf8));
    add("printer-make-and-model", IppTag::text, one("Quillon Velloway"));
    add("color-supported", IppTag::boolean, one(true));
    add("print-color-mode-default", IppTag::keyword, one("color"));
    add("print-color-mode-supported", IppTag::keyword, [] { return texts({"color", "monochrome"}); });
    add("copies-supported", IppTag::rangeOfInteger, one(IppRange{1, kMaxPrintCopies}));
    add("sides-supported", IppTag::keyword, one("one-sided"));
    add("sides-default", IppTag::keyword, one("one-sided"));
    add("media-default", IppTag::keyword, [&] { return std::vector<IppValue>{mediaKeywords.front()}; });
    add("media-supported", IppTag::keyword, keywordValues);
    add("media-ready", IppTag::keyword, keywordValues);
    add("urf-supported", IppTag::keyword, [] {
        return texts({"SRGB24", "W8", "CP1", "PQ3-4-5", "RS300", "IS1", "MT1-2-3-8-11", "OB10", "DM1"});
    });
    add("which-jobs-supported", IppTag::keyword, [] { return texts({"completed", "not-completed"}); });
    add("multiple-document-handling-supported", IppTag::keyword, one("single-document"));
    add("media-col-supported", IppTag::keyword, [] {
        return texts({"media-size", "media-size-name", "media-type", "media-top-margin", "media-bottom-margin",
                      "media-left-margin", "media-right-margin"});
    });
    add("media-col-default", IppTag::begCollection, [&] {
        return std::vector<IppValue>{mediaCol(mediaSizes[0][0], mediaSizes[0][1], mediaKeywords[0])};
    });
    add("media-col-ready", IppTag::begCollection, mediaCols);
    add("media-col-database", IppTag::begCollection, mediaCols);
    add("media-size-supported", IppTag::begCollection, [&] {
        std::vector<IppValue> v;
        for (const auto &s : mediaSizes)
            v.emplace_back(mediaSize(s[0], s[1]));
        return v;
    });
    add("printer-resolution-default", IppTag::resolution, one(IppResolution{300, 300, 3}));
    add("printer-resolution-supported", IppTag::resolution, one(IppResolution{300, 300, 3}));
    return list;
}

std::optional<IppValue> IppPrinter::_liveValue(std::string_view attribute, qint64 nowMs, qint64 startMs) const {
    if (attribute == "queued-job-count")
        return int32_t(std::count_if(jobs.begin(), jobs.end(), [](const std::shared_ptr<IppJob> &j) {
            return j->state == IppJobState::pending || j->state == IppJobState::processing;
        }));
    if (attribute == "printer-up-time")
        return int32_t((nowMs - startMs) / 1000);
    if (attribute == "printer-current-time")
        return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toLocalTime();
    return std::nullopt;
}

struct IppPrinter::EncodedTable {
    // The fields the bytes were made from.
    QString name;
    QString uri;
    std::optional<int> mediaWidth;
    std::optional<int> mediaHeight;
    std::optional<QString> mediaKeyword;
    QDateTime startTime;
    qint64 startMs = 0; // startTime's, read once: the conversion asks the time zone each time

    struct Entry {
        IppAttribute live; // name and tag of a live attribute
        bool isLive = false;
        qsizetype offset = 0; // of a kept attribute's bytes in `bytes`
        qsizetype size = 0;
        // A live attribute's bytes, kept while its value shows the same: a count or a
        // number of seconds, or for the time the tenth of a second it is written to.
        mutable std::optional<qint64> liveKey;
        mutable QByteArray liveBytes;
    };
    std::vector<Entry> entries; // table order
    std::vector<std::pair<std::string, std::size_t>> byName; // sorted, for the requested names
    QByteArray bytes;

    bool madeFrom(const IppPrinter &p) const {
        return name == p.name && uri == p.uri && mediaWidth == p.mediaWidth && mediaHeight == p.mediaHeight &&
               mediaKeyword == p.mediaKeyword && startTime == p.startTime;
    }
};

const IppPrinter::EncodedTable &IppPrinter::_encodedTable() const {
    if (_encoded && _encoded->madeFrom(*this))
        return *_encoded;
    auto table = std::make_shared<EncodedTable>();
    table->name = name;
    table->uri = uri;
    table->mediaWidth = mediaWidth;
    table->mediaHeight = mediaHeight;
    table->mediaKeyword = mediaKeyword;
    table->startTime = startTime;
    table->startMs = startTime.toMSecsSinceEpoch();
    for (IppAttribute &a : attributes({"all"})) {
        EncodedTable::Entry entry;
        table->byName.emplace_back(a.name, table->entries.size());
        if (_liveValue(a.name, 0, 0)) {
            entry.isLive = true;
            entry.live = std::move(a);
        } else {
            entry.offset = table->bytes.size();
            IppCodec::appendAttribute(table->bytes, a);
            entry.size = table->bytes.size() - entry.offset;
        }
        table->entries.push_back(std::move(entry));
    }
    // a selection is one bit per attribute
    if (table->entries.size() > 64)
        throw std::logic_error("IPP printer attribute table longer than 64 attributes");
    std::sort(table->byName.begin(), table->byName.end());
    _encoded = std::move(table);
    return *_encoded;
}

std::vector<std::string> IppPrinter::appendEncodedAttributes(QByteArray &out,
                                                             const std::vector<std::string> &requested) const {
    const EncodedTable &table = _encodedTable();
    std::vector<std::string> unsupported;
    uint64_t selected = 0;
    if (ippIsRequested(requested, "all")) {
        selected = table.entries.size() == 64 ? ~uint64_t(0) : (uint64_t(1) << table.entries.size()) - 1;
    } else {
        for (const std::string &r : requested) {
            const auto it = std::lower_bound(table.byName.begin(), table.byName.end(), r,
                                             [](const auto &entry, const std::string &n) { return entry.first < n; });
            if (it != table.byName.end() && it->first == r)
                selected |= uint64_t(1) << it->second;
            else
                unsupported.push_back(r);
        }
    }
    out.reserve(out.size() + table.bytes.size() + 128);
    // Kept attributes next to each other in the table are next to each other in `bytes`:
    // each run between live ones is one copy.
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
    auto copyRun = [&] {
        if (runEnd > runStart)
            out.append(table.bytes.constData() + runStart, runEnd - runStart);
        runStart = runEnd = 0;
    };
    const qint64 nowMs = clock_now::nowMs();
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        if (!(selected >> i & 1))
            continue;
        const EncodedTable::Entry &entry = table.entries[i];
        if (!entry.isLive) {
            if (runEnd == runStart || runEnd != entry.offset) {
                copyRun();
                runStart = entry.offset;
            }
            runEnd = entry.offset + entry.size;
            continue;
        }
        copyRun();
        std::optional<IppValue> value;
        qint64 key = 0;
        if (entry.live.tag == IppTag::dateTime) {
            key = nowMs >= 0 ? nowMs / 100 : (nowMs - 99) / 100;
        } else {
            value = _liveValue(entry.live.name, nowMs, table.startMs);
            key = std::get<int32_t>(*value);
        }
        if (entry.liveKey != key) {
            if (!value)
                value = _liveValue(entry.live.name, nowMs, table.startMs);
            entry.liveBytes.clear();
            IppCodec::appendAttribute(entry.liveBytes, IppAttribute{entry.live.tag, entry.live.name, {*value}});
            entry.liveKey = key;
        }
        out.append(entry.liveBytes);
    }
    copyRun();
    return unsupported;
}
