#pragma once

// The road of photo passes to paper, shared by every screen that prints them (the event
// view's "Issue Photo Pass", the pre-print batch). It does not pass through the print
// road: no pool, no size matching, no QR overlay, no usage event, no photo record.
//
// First settle() fixes the design's printer (by its exact name), resolution and paper size,
// before any code is drawn; then each pass, strictly one after another:
//   1. fresh codes for the design's variable QR layers, against every code the event has
//      used, this run's included;
//   2. those codes recorded for the event, before the image is made (they count as used
//      from here on, whether or not the pass reaches paper);
//   3. the pass rendered to a temporary file (none: the pass is skipped);
//   4. the file printed as one copy on the design's printer and size;
//   5. the file deleted, whatever the print did.
//
//   PhotoPassRoad::Setup setup = co_await PhotoPassRoad::settle(print, design); // throws R/O errors
//   if (!setup.road) { notice(setup.notice); co_return; }
//   PhotoPassRoad road = std::move(*setup.road);
//   road.useEvent(photos, eventcode, isPaid);
//   co_await road.run(count, proceed, onPass);   // throws when codes cannot be recorded

#include "models/photo_pass_config.h"
#include "models/print_size.h"
#include "models/printer.h"
#include "imaging/photo_pass.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class PhotoController;
class PrintController;

struct PhotoPassSetup;

class PhotoPassRoad {
public:
    using Setup = PhotoPassSetup;
    // Settles the printer, its resolution and the design's size. A resolution or size list
    // that cannot be read, or a resolution not above 0 in both directions, throws (AppError
    // or the channel's error); nothing has been drawn or recorded then.
    static QCoro::Task<Setup> settle(PrintController &print, PhotoPassConfig design);

    // The design's size as the operator knows it: the name ("4x6") the design's printer
    // gives its paper code. The code itself when the printer is not listed, its sizes
    // cannot be read or none has that code; "" for a design without size.
    static QCoro::Task<QString> sizeName(PrintController &print, PhotoPassConfig design);

    // Prints for this event from now on: reads the codes it has used (throws when they
    // cannot be read).
    void useEvent(PhotoController &photos, const QString &eventcode, bool isPaid);

    enum class PassEnd { sent, noImage, printFailed };
    struct PassResult {
        PassEnd end = PassEnd::sent;
        QString error;     // the print's failure text (failureText) for printFailed
        QStringList codes; // the pass codes recorded, in layer order
    };
    // One pass. Throws when its codes cannot be recorded: nothing is printed then.
    QCoro::Task<PassResult> printPass();

    // `count` passes, one after another. Before each pass `proceed` (when set) may end the
    // run; the pass in hand always finishes. `onPass` hears how each pass ended. Throws at
    // the first pass whose codes cannot be recorded (the tallies keep what went before).
    QCoro::Task<void> run(int count, std::function<bool()> proceed, std::function<void(const PassResult &)> onPass);

    int handled() const { return _handled; }
    int sent() const { return _sent; }
    const PhotoPassConfig &design() const { return _design; }
    const Printer &printer() const { return _printer; }
    const PrintSize &size() const { return _size; }
    std::pair<int, int> dpi() const { return _dpi; }
    const QSet<QString> &usedCodes() const { return _used; }

    // Draws the codes of one pass (PhotoPass::generateGroupData unless replaced; tests
    // watch the used set it is given).
    std::function<PhotoPassGroupData(const PhotoPassConfig &, const QSet<QString> &)> drawCodes =
        &PhotoPass::generateGroupData;

private:
    PhotoPassRoad(QPointer<PrintController> print, PhotoPassConfig design, Printer printer, PrintSize size,
                  std::pair<int, int> dpi);

    QPointer<PrintController> _print;
    QPointer<PhotoController> _photos;
    PhotoPassConfig _design;
    Printer _printer;
    PrintSize _size;
    std::pair<int, int> _dpi;
    PrintMode _mode = PrintMode::normal;
    QString _eventcode;
    bool _isPaid = false;
    QSet<QString> _used;
    int _handled = 0;
    int _sent = 0;
};

struct PhotoPassSetup {
    std::optional<PhotoPassRoad> road;
    // Why there is no road: "Printer "<name>" not found", "Print size "<code>" not
    // available", or "" for a design without printer or size.
    QString notice;
};
