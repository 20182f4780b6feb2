#include "print_geometry.h"

#include <algorithm>
#include <cmath>

namespace host {

MarginPixels marginPixels(const MarginsMm &mm, int dpiX, int dpiY) {
    MarginPixels px;
    px.top = pixelsFor(std::max(0, mm.top), dpiY);
    px.bottom = pixelsFor(std::max(0, mm.bottom), dpiY);
    px.left = pixelsFor(std::max(0, mm.left), dpiX);
    px.right = pixelsFor(std::max(0, mm.right), dpiX);
    return px;
}

Resolution boundResolution(double widthMm, double heightMm, Resolution dpi, std::int64_t maxPixels) {
    auto pixels = [&](const Resolution &r) { return pixelsFor(widthMm, r.x) * pixelsFor(heightMm, r.y); };
    if (dpi.x <= 0 || dpi.y <= 0 || widthMm <= 0 || heightMm <= 0 || pixels(dpi) <= maxPixels)
        return dpi;
    // Both axes follow the horizontal one, in the printer's own ratio.
    const auto at = [&](int x) { return Resolution{x, std::max(1, int(double(dpi.y) * x / dpi.x))}; };
    const double factor = std::sqrt(double(maxPixels) / double(pixels(dpi)));
    int x = std::max(1, int(dpi.x * factor));
    // Whole pixels round either way: settle on the highest resolution that fits.
    while (x > 1 && pixels(at(x)) > maxPixels)
        --x;
    while (x + 1 < dpi.x && pixels(at(x + 1)) <= maxPixels)
        ++x;
    return at(x);
}

PageOrientation targetOrientation(int requested, std::int64_t pageWidth, std::int64_t pageHeight) {
    if (requested >= 0)
        return requested == 1 ? PageOrientation::Landscape : PageOrientation::Portrait;
    return pageHeight < pageWidth ? PageOrientation::Landscape : PageOrientation::Portrait;
}

TurnDecision decideTurn(std::int64_t imageWidth, std::int64_t imageHeight, std::int64_t pageWidth,
                        std::int64_t pageHeight) {
    TurnDecision d;
    if (imageWidth == imageHeight || pageWidth == pageHeight || imageHeight <= 0 || pageHeight <= 0) {
        d.square = true;
        return d;
    }
    d.imageAspect = double(imageWidth) / double(imageHeight);
    d.pageAspect = double(pageWidth) / double(pageHeight);
    d.imageLandscape = d.imageAspect > 1.0;
    d.pageLandscape = d.pageAspect > 1.0;
    d.rotate = d.imageLandscape != d.pageLandscape;
    return d;
}

Placement fitAndCentre(std::int64_t imageWidth, std::int64_t imageHeight, std::int64_t pageWidth,
                       std::int64_t pageHeight, const MarginPixels &margins) {
    Placement p;
    p.usableWidth = double(pageWidth - (margins.left + margins.right));
    p.usableHeight = double(pageHeight - (margins.top + margins.bottom));
    if (p.usableWidth <= 0 || p.usableHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) {
        p.empty = true;
        return p;
    }
    p.scale = std::min(p.usableHeight / double(imageHeight), p.usableWidth / double(imageWidth));
    p.width = nearest(p.scale * double(imageWidth));
    p.height = nearest(p.scale * double(imageHeight));
    p.x = nearest((p.usableWidth - double(p.width)) * 0.5) + margins.left;
    p.y = nearest((p.usableHeight - double(p.height)) * 0.5) + margins.top;
    return p;
}

} // namespace host
