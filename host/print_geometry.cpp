#include "print_geometry.h"

#include <algorithm>

namespace host {

MarginPixels marginPixels(const MarginsMm &mm, int dpiX, int dpiY) {
    MarginPixels px;
    px.top = nearest(mm.top / 25.4 * dpiY);
    px.bottom = nearest(mm.bottom / 25.4 * dpiY);
    px.left = nearest(mm.left / 25.4 * dpiX);
    px.right = nearest(mm.right / 25.4 * dpiX);
    return px;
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
