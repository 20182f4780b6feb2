#pragma once

// One photo print: decode the image, choose the job's orientation, turn the image when
// its shape differs from the page's, fit and centre it inside the margins at the
// printer's resolution, and hand one page to CUPS as the job "Velloway Photo".

#include "print_geometry.h"

#include <QByteArray>
#include <QString>

namespace host {

// Result codes (0 = the page reached CUPS). The printing channel answers every other
// code as "PRINT_ERROR" with the code as details.
enum PrintResult {
    PrintOk = 0,
    PrintFrameUnreadable = 2,   // the image opens but its pixels cannot be decoded
    PrintImageUnopenable = 3,   // no file, or no decoder for it
    PrintNoPrintableArea = 4,   // the margins leave no usable width or height
    PrintConversionFailed = 6,  // the image cannot be converted to 24-bit colour
    PrintPageUnavailable = 7,   // the page cannot be composed or encoded
    PrintJobNotStarted = 9,     // CUPS does not create the job (or cannot be reached)
    PrintDocumentFailed = 10,   // the page cannot be sent; the job is cancelled
    PrintJobNotClosed = 11,     // the job cannot be closed
    PrintDrawFailed = 12,       // the image cannot be drawn onto the page
    PrintNoSuchPrinter = 13,    // the printer name names no CUPS queue
};

struct PrintRequest {
    QString printerName;
    QString imagePath;
    int copies = 1;
    QByteArray configuration;
    int orientation = -1;
    int size = -1;
    MarginsMm margins;
};

// Runs the whole print; blocking, meant for the print worker thread.
int printImage(const PrintRequest &request);

// Largest image decoded for a print, in pixels.
constexpr qint64 kMaxImagePixels = kMaxPagePixels;

} // namespace host
