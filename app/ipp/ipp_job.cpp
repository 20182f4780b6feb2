#include "ipp/ipp_job.h"

#include "ipp/ipp_printer.h"
#include "platform/clock.h"

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

QDateTime ippLocalNow() { return clock_now::now().toLocalTime(); }

int32_t IppJob::_uptimeSeconds(const std::optional<QDateTime> &time) const {
    const QDateTime t = time ? *time : ippLocalNow();
    return int32_t((t.toMSecsSinceEpoch() - printerStartTime.toMSecsSinceEpoch()) / 1000);
}

std::vector<IppAttribute> IppJob::attributes(const std::vector<std::string> &requested) const {
    const bool all = ippIsRequested(requested, "all");
    const QString printerUri = uri.left(uri.lastIndexOf(QLatin1Char('/')));
    std::vector<IppAttribute> list;
    list.reserve(16);
    list.push_back(IppAttribute::of("job-id", IppTag::integer, int32_t(id)));
    list.push_back(IppAttribute::of("job-uri", IppTag::uri, utf8(uri)));
    list.push_back(IppAttribute::of("job-state", IppTag::enumeration, int32_t(state)));
    list.push_back(IppAttribute::of("job-printer-uri", IppTag::uri, utf8(printerUri)));
    list.push_back(IppAttribute::of("job-printer-up-time", IppTag::integer, _uptimeSeconds()));
    list.push_back(IppAttribute::of("job-name", IppTag::name, jobName ? utf8(*jobName) : std::string("Untitled")));
    list.push_back(IppAttribute::of("job-originating-user-name", IppTag::name,
                                    userName ? utf8(*userName) : std::string("unknown")));
    std::vector<IppValue> reasons;
    for (const QString &r : stateReasons)
        reasons.emplace_back(utf8(r));
    list.push_back(IppAttribute::of("job-state-reasons", IppTag::keyword, std::move(reasons)));
    list.push_back(IppAttribute::of("time-at-creation", IppTag::integer, _uptimeSeconds(createdAt)));
    list.push_back(IppAttribute::of("date-time-at-creation", IppTag::dateTime, createdAt));
    list.push_back(IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"));
    list.push_back(IppAttribute::of("attributes-natural-language", IppTag::naturalLanguage, "en-us"));
    if (all || ippIsRequested(requested, "time-at-processing") || ippIsRequested(requested, "date-time-at-processing")) {
        if (processingAt) {
            list.push_back(IppAttribute::of("time-at-processing", IppTag::integer, _uptimeSeconds(processingAt)));
            list.push_back(IppAttribute::of("date-time-at-processing", IppTag::dateTime, *processingAt));
        } else {
            list.push_back(IppAttribute::of("time-at-processing", IppTag::noValue, "no-value"));
            list.push_back(IppAttribute::of("date-time-at-processing", IppTag::noValue, "no-value"));
        }
    }
    if (all || ippIsRequested(requested, "time-at-completed") || ippIsRequested(requested, "date-time-at-completed")) {
        if (completedAt) {
            list.push_back(IppAttribute::of("time-at-completed", IppTag::integer, _uptimeSeconds(completedAt)));
            list.push_back(IppAttribute::of("date-time-at-completed", IppTag::dateTime, *completedAt));
        } else {
            list.push_back(IppAttribute::of("time-at-completed", IppTag::noValue, "no-value"));
            list.push_back(IppAttribute::of("date-time-at-completed", IppTag::noValue, "no-value"));
        }
    }
    if (all)
        return list;
    std::vector<IppAttribute> filtered;
    for (IppAttribute &a : list)
        if (ippIsRequested(requested, a.name))
            filtered.push_back(std::move(a));
    return filtered;
}

void IppJob::markProcessing() {
    state = IppJobState::processing;
    stateReasons = {QStringLiteral("none")};
    processingAt = ippLocalNow();
}

void IppJob::markCompleted() {
    state = IppJobState::completed;
    stateReasons = {QStringLiteral("job-completed-successfully")};
    completedAt = ippLocalNow();
    _releaseDocumentData();
}

void IppJob::abort() {
    state = IppJobState::aborted;
    stateReasons = {QStringLiteral("aborted-by-system")};
    _releaseDocumentData();
}

void IppJob::cancel() {
    state = IppJobState::canceled;
    stateReasons = {QStringLiteral("job-canceled-by-user")};
}

void IppJob::_releaseDocumentData() { documentData = QByteArray(); }
