#pragma once

// Page geometry of one photo print, in device pixels of the printer's printable area
// (origin at its top-left corner). Pure arithmetic so it can be checked without a printer.

#include <cmath>
#include <cstdint>

namespace host {

// v to the nearest integer, halves away from zero.
inline std::int64_t nearest(double v) { return std::llround(v); }

enum class PageOrientation { Portrait = 1, Landscape = 2 };

struct MarginsMm {
    int top = 0, bottom = 0, left = 0, right = 0;
};

struct MarginPixels {
    std::int64_t top = 0, bottom = 0, left = 0, right = 0;
};

// Top and bottom follow the vertical resolution, left and right the horizontal one. A
// negative margin counts as 0: it would grow the photo past the page.
MarginPixels marginPixels(const MarginsMm &mm, int dpiX, int dpiY);

// Pixels of a length in millimetres at a resolution.
inline std::int64_t pixelsFor(double mm, int dpi) { return nearest(mm / 25.4 * dpi); }

// Largest page the host composes, the bound every image the station decodes or makes
// keeps: a larger paper at its printer's resolution is composed at a lower one instead.
constexpr std::int64_t kMaxPagePixels = 100'000'000;

struct Resolution {
    int x = 0, y = 0;
    bool operator==(const Resolution &) const = default;
};

// The resolution at which a page of widthMm x heightMm stays within maxPixels: the given
// one when it fits, otherwise both axes lowered by the same factor, as little as needed.
Resolution boundResolution(double widthMm, double heightMm, Resolution dpi,
                           std::int64_t maxPixels = kMaxPagePixels);

// Orientation of the job: 1 = landscape, any other value >= 0 = portrait; a negative
// value follows the shape of the page as the current settings give it (a square page
// is portrait).
PageOrientation targetOrientation(int requested, std::int64_t pageWidth, std::int64_t pageHeight);

struct TurnDecision {
    bool square = false; // image or page is square: never turned, no aspect lines
    double imageAspect = 0, pageAspect = 0;
    bool imageLandscape = false, pageLandscape = false;
    bool rotate = false; // a quarter turn clockwise
};

// An image is turned when its shape (landscape or not) differs from the page's; a square
// image or a square page never turns it. The page is the whole printable area.
TurnDecision decideTurn(std::int64_t imageWidth, std::int64_t imageHeight, std::int64_t pageWidth,
                        std::int64_t pageHeight);

struct Placement {
    double usableWidth = 0, usableHeight = 0;
    bool empty = false; // margins leave no usable width or height
    double scale = 0;
    std::int64_t width = 0, height = 0, x = 0, y = 0;
};

// Fits a W x H image (already turned) inside the margins, keeping its proportions, and
// centres it; it touches the usable area on two sides, enlarged or reduced alike.
Placement fitAndCentre(std::int64_t imageWidth, std::int64_t imageHeight, std::int64_t pageWidth,
                       std::int64_t pageHeight, const MarginPixels &margins);

} // namespace host
