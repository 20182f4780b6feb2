#include "ui/photopass/photo_pass_road.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "printers/printers_windows.h"

#include <QFile>
#include <QScopeGuard>

namespace {
bool isSet(const std::optional<QString> &value) { return value && !value->isEmpty(); }

std::optional<Printer> listedPrinter(const PrintController &print, const QString &name) {
    for (const Printer &listed : print.printers.value())
        if (listed.name == name)
            return listed;
    return std::nullopt;
}
} // namespace

PhotoPassRoad::PhotoPassRoad(QPointer<PrintController> print, PhotoPassConfig design, Printer printer, PrintSize size,
                             std::pair<int, int> dpi)
    : _print(std::move(print)), _design(std::move(design)), _printer(std::move(printer)), _size(std::move(size)),
      _dpi(dpi), _mode(_design.printMode == QLatin1String("strip") ? PrintMode::strip : PrintMode::normal) {}

QCoro::Task<PhotoPassRoad::Setup> PhotoPassRoad::settle(PrintController &printArg, PhotoPassConfig design) {
    QPointer<PrintController> print(&printArg);
    if (!isSet(design.printerName) || !isSet(design.printSizeName))
        co_return Setup{};
    const QString printerName = *design.printerName;
    const QString sizeCode = *design.printSizeName;
    const std::optional<Printer> printer = listedPrinter(*print, printerName);
    if (!printer)
        co_return Setup{std::nullopt, QStringLiteral("Printer \"%1\" not found").arg(printerName)};

    // Resolution and size are settled before the first code is drawn, so a printer that
    // cannot tell them uses up no code.
    const Printer target = *printer;
    const PrintersWindows &access = print->printersAccess();
    auto reading = access.getDpi(target);
    const std::pair<int, int> dpi = co_await std::move(reading);
    if (dpi.first <= 0 || dpi.second <= 0)
        throw AppError(QStringLiteral("unable to read DPI from printer (%1 x %2)").arg(dpi.first).arg(dpi.second));
    if (!print)
        throw AppError(QStringLiteral("The station is closing"));
    auto listing = print->printersAccess().supportedSizes(target);
    const std::vector<PrintSize> sizes = co_await std::move(listing);
    if (!print)
        throw AppError(QStringLiteral("The station is closing"));
    for (const PrintSize &size : sizes)
        if (size.code() == sizeCode)
            co_return Setup{PhotoPassRoad(print, std::move(design), target, size, dpi), QString()};
    co_return Setup{std::nullopt, QStringLiteral("Print size \"%1\" not available").arg(sizeCode)};
}

QCoro::Task<QString> PhotoPassRoad::sizeName(PrintController &printArg, PhotoPassConfig design) {
    QPointer<PrintController> print(&printArg);
    if (!isSet(design.printSizeName))
        co_return QString();
    const QString code = *design.printSizeName;
    const std::optional<Printer> printer =
        isSet(design.printerName) ? listedPrinter(*print, *design.printerName) : std::nullopt;
    if (!printer)
        co_return code;
    try {
        const Printer target = *printer;
        auto listing = print->printersAccess().supportedSizes(target);
        const std::vector<PrintSize> sizes = co_await std::move(listing);
        for (const PrintSize &size : sizes)
            if (size.code() == code)
                co_return size.name();
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("photo_pass_road@sizeName"), QStringLiteral("Could not list the sizes of ") + printer->name, error);
    }
    co_return code;
}

void PhotoPassRoad::useEvent(PhotoController &photos, const QString &eventcode, bool isPaid) {
    _photos = &photos;
    _eventcode = eventcode;
    _isPaid = isPaid;
    _used = photos.getUsedPassIds(eventcode);
}

QCoro::Task<PhotoPassRoad::PassResult> PhotoPassRoad::printPass() {
    if (!_photos || !_print)
        throw AppError(QStringLiteral("The station is closing"));
    // 1-2. Codes against every code used so far, recorded before anything is drawn with them.
    const PhotoPassGroupData groups = drawCodes(_design, _used);
    PassResult result;
    for (const auto &[layerId, data] : groups)
        result.codes << data.code;
    if (!result.codes.isEmpty()) {
        _photos->addUsedPassIds(_eventcode, result.codes);
        for (const QString &code : result.codes)
            _used.insert(code);
    }
    ++_handled;

    // 3. The image.
    const PhotoPassConfig design = _design;
    const std::pair<double, double> dpi(_dpi.first, _dpi.second);
    const QString eventcode = _eventcode;
    const PrintSize size = _size;
    auto rendering = PhotoPass::generate(design, dpi, eventcode, _isPaid, size, groups);
    const std::optional<QString> file = co_await std::move(rendering);
    if (!file) {
        result.end = PassEnd::noImage;
        co_return result;
    }
    // 5. Whatever happens to the print, the temporary file goes.
    const auto removeFile = qScopeGuard([path = *file] { QFile::remove(path); });

    // 4. One copy, no orientation, no margins.
    if (!_print)
        throw AppError(QStringLiteral("The station is closing"));
    try {
        const QString path = *file;
        const PrintMode mode = _mode;
        const std::optional<PrintOrientation> noOrientation;
        const Printer printer = _printer;
        auto printing = _print->printersAccess().print(1, path, mode, noOrientation, size, printer);
        co_await std::move(printing);
        ++_sent;
        result.end = PassEnd::sent;
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("photo_pass_road@printPass"), QStringLiteral("Could not print a photo pass"), error);
        result.end = PassEnd::printFailed;
        result.error = failureText(error);
    }
    co_return result;
}

QCoro::Task<void> PhotoPassRoad::run(int count, std::function<bool()> proceed,
                                     std::function<void(const PassResult &)> onPass) {
    for (int i = 0; i < count; ++i) {
        if (proceed && !proceed())
            break;
        const PassResult pass = co_await printPass();
        if (onPass)
            onPass(pass);
    }
}
