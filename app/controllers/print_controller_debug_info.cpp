// How the print road would match one photo to a size of the selected printer, as a map of
// named values for the debug dialog. Prints, turns and writes nothing.

#include "controllers/print_matching.h"
#include "controllers/print_controller.h"

#include "models/model_json.h"
#include "platform/app_error.h"
#include "printers/printers_windows.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QPointer>

#include "platform/worker.h"

#include <cmath>

using nlohmann::ordered_json;

namespace {

QString fourDecimals(double value) { return QString::number(value, 'f', 4); }

std::string text(const QString &value) { return value.toStdString(); }

} // namespace

std::pair<qint64, qint64> uprightDimensions(const QString &path, qint64 width, qint64 height) {
    if (width == height)
        return {width, height};
    QImageReader reader(path);
    if (!reader.canRead())
        return {width, height};
    const bool quarter = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize stored = reader.size();
    if (quarter && stored.width() == width && stored.height() == height)
        return {height, width};
    return {width, height};
}

QCoro::Task<ordered_json> PrintController::getDebugPrintInfo(const Photo &photoArg,
                                                             const QMap<QString, QString> &sizeOverridesArg) {
    // Copies first: the caller's values may be gone once this suspends.
    Photo photo = photoArg;
    const qint64 recordW = photoArg.width;
    const qint64 recordH = photoArg.height;
    const QMap<QString, QString> sizeOverrides = sizeOverridesArg;
    QPointer<PrintController> alive(this);

    // The size the road works with: the record's, read upright like the pixels.
    if (photo.path && !photo.path->isEmpty()) {
        const QString path = *photo.path;
        const qint64 storedW = photo.width;
        const qint64 storedH = photo.height;
        auto header = runInWorker([path, storedW, storedH] { return uprightDimensions(path, storedW, storedH); });
        const std::pair<qint64, qint64> upright = co_await std::move(header);
        if (!alive)
            co_return ordered_json::object();
        photo.width = upright.first;
        photo.height = upright.second;
    }

    ordered_json info = ordered_json::object();
    const std::optional<Printer> selected = selectedPrinter.value();
    info["printer"] = selected ? text(selected->name) : std::string("No printer selected");

    const qint64 w = photo.width;
    const qint64 h = photo.height;
    const double aspect = double(w) / double(h);
    const bool landscape = aspect > 1;
    info["photo_width"] = w;
    info["photo_height"] = h;
    info["photo_aspect_ratio"] = text(fourDecimals(aspect));
    info["photo_orientation"] = landscape ? "landscape" : "portrait";
    info["is_strip"] = photo.strip;

    // Keyed by the record's own size, as the event's settings show it (and the road looks
    // it up), also for a photo stored sideways.
    const QString key = QStringLiteral("%1x%2").arg(recordW).arg(recordH);
    if (sizeOverrides.contains(key)) {
        info["spoof_source"] = "Event Override";
        info["spoof_from"] = text(key);
        info["spoof_to"] = text(sizeOverrides.value(key));
    } else if (autoSpoofSizes.contains(key)) {
        info["spoof_source"] = "Auto-Spoof (Config)";
        info["spoof_from"] = text(key);
        info["spoof_to"] = text(autoSpoofSizes.value(key));
    } else {
        info["spoof_source"] = "None";
    }

    if (!selected) {
        info["error"] = "No printer selected";
        co_return info;
    }
    const std::optional<PrintSizesByMode> allSizes = currentPrintSizes();
    if (!allSizes || allSizes->empty()) {
        info["error"] = "No print sizes available";
        co_return info;
    }

    try {
        std::pair<int, int> dpi;
        if (const auto it = dpiCache.constFind(selected->name); it != dpiCache.constEnd()) {
            dpi = *it;
        } else {
            // Asked, not stored: the diagnostics leave the road's cache as it is.
            const QString name = selected->name;
            auto query = printersAccess().getDpi(name);
            dpi = co_await std::move(query);
            if (!alive)
                co_return info;
        }
        info["dpi_x"] = dpi.first;
        info["dpi_y"] = dpi.second;

        const PrintMode mode = photo.strip ? PrintMode::strip : PrintMode::normal;
        info["print_mode"] = text(printModeName(mode));
        const auto found = allSizes->find(mode);
        const std::vector<PrintSize> sizes = found == allSizes->end() ? std::vector<PrintSize>() : found->second;
        const auto toPixels = [dpi](const PrintSize &size) {
            return MatchSize{mmToPixelsAt(size.widthMm(), dpi.first), mmToPixelsAt(size.heightMm(), dpi.second)};
        };

        ordered_json available = ordered_json::array();
        for (const PrintSize &size : sizes) {
            const MatchSize px = toPixels(size);
            available.push_back(text(QStringLiteral("%1 (%2x%3mm = %4x%5px)")
                                         .arg(size.name(), model_json::realText(size.widthMm()),
                                              model_json::realText(size.heightMm()))
                                         .arg(px.width)
                                         .arg(px.height)));
        }
        info["available_sizes"] = std::move(available);

        // The road's own candidates, so that this explains what the road does.
        const std::vector<MatchSize> candidates = matchCandidates(w, h, photo.strip).list();
        ordered_json candidateTexts = ordered_json::array();
        for (const MatchSize &c : candidates)
            candidateTexts.push_back(text(QStringLiteral("%1x%2 (ratio: %3)")
                                              .arg(c.width)
                                              .arg(c.height)
                                              .arg(fourDecimals(double(c.width) / c.height))));
        info["candidates"] = std::move(candidateTexts);
        info["matching_algorithm"] = "Pixel Distance";

        const auto match = findBestPixelMatch(candidates, sizes, toPixels);
        if (!match) {
            info["error"] = "No matching size found";
            co_return info;
        }
        const PrintSize &size = match->item;
        const MatchSize px = toPixels(size);
        info["matched_size"] = text(size.name());
        info["matched_size_mm"] =
            text(model_json::realText(size.widthMm()) + QLatin1Char('x') + model_json::realText(size.heightMm()) +
                 QStringLiteral("mm"));
        info["matched_size_px"] = text(QStringLiteral("%1x%2px").arg(px.width).arg(px.height));
        info["matched_candidate"] = text(QStringLiteral("%1x%2").arg(match->candidate.width).arg(match->candidate.height));
        if (match->exact)
            info["match_score"] = 0.0;
        else
            info["match_score"] = match->score;
        const double sizeRatio = size.widthMm() / size.heightMm();
        const bool sizeLandscape = sizeRatio >= 1;
        info["will_rotate"] = sizeLandscape != landscape;
        info["matched_orientation"] = sizeLandscape ? "landscape" : "portrait";
        const double candidateRatio = double(match->candidate.width) / match->candidate.height;
        info["aspect_ratio_diff"] = text(fourDecimals(std::abs(candidateRatio - sizeRatio)));
    } catch (const std::exception &e) {
        info["error"] = text(errorMessage(e));
    }
    co_return info;
}
