#include "ui/printers/visual_margin_adjust_backend.h"

#include "imaging/calibration_print.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "ui/json_variant.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

std::optional<Printer> printerFromVariant(const QVariant &value) {
    const QVariantMap map = value.toMap();
    const QString name = map.value(QStringLiteral("name")).toString();
    if (value.isNull() || name.isEmpty())
        return std::nullopt;
    Printer printer;
    printer.name = name;
    if (const QVariant driver = map.value(QStringLiteral("driverName")); !driver.isNull() && driver.isValid())
        printer.driverName = driver.toString();
    printer.isDefault = map.value(QStringLiteral("isDefault")).toBool();
    const QString status = map.value(QStringLiteral("status")).toString();
    for (PrinterStatus candidate : {PrinterStatus::connected, PrinterStatus::disconnected, PrinterStatus::printing,
                                    PrinterStatus::error})
        if (printerStatusName(candidate) == status)
            printer.status = candidate;
    return printer;
}

// A resolution the editor can divide by: whole and above 0, else unknown (300).
int resolution(const QVariantList &dpi, int index) {
    if (index >= dpi.size())
        return 300;
    bool ok = false;
    const double value = dpi.at(index).toDouble(&ok);
    return ok && std::isfinite(value) && value >= 1 && value < 1e6 ? int(value) : 300;
}

} // namespace

VisualMarginAdjustBackend::VisualMarginAdjustBackend(QObject *parent) : QObject(parent) {
    _statusTimer.setSingleShot(true);
    _statusTimer.setInterval(VisualMarginAdjustTiming().statusLinger);
    connect(&_statusTimer, &QTimer::timeout, this, [this] { _setStatus(QString()); });
}

VisualMarginAdjustBackend::~VisualMarginAdjustBackend() = default;

void VisualMarginAdjustBackend::setTiming(VisualMarginAdjustTiming timing) {
    _statusTimer.setInterval(timing.statusLinger);
}

void VisualMarginAdjustBackend::setArguments(const QVariantMap &arguments) {
    _arguments = arguments;
    MarginConfig config;
    try {
        config = MarginConfig::fromJson(json_variant::fromVariant(arguments.value(QStringLiteral("config"))));
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[printers] The margin editor was opened with unreadable margins: ") +
               QString::fromUtf8(error.what()));
    }
    _mode = printModeFromName(arguments.value(QStringLiteral("mode")).toString()).value_or(PrintMode::normal);
    const QVariantMap size = arguments.value(QStringLiteral("size")).toMap();
    _size = PrintSize(size.value(QStringLiteral("name")).toString(), size.value(QStringLiteral("code")).toString(),
                      size.value(QStringLiteral("widthMm")).toDouble(), size.value(QStringLiteral("heightMm")).toDouble());
    _printer = printerFromVariant(arguments.value(QStringLiteral("printer")));
    const QVariantList dpi = arguments.value(QStringLiteral("dpi")).toList();
    _dpiHorizontal = resolution(dpi, 0);
    _dpiVertical = resolution(dpi, 1);
    _defaultsMode = arguments.value(QStringLiteral("defaultsMode")).toBool();
    _stripPreview = _mode == PrintMode::strip;
    _model = MarginEditorModel(config);
    emit argumentsChanged();
    emit optionsChanged();
    emit testPrintChanged();
    _changed(true);
}

QString VisualMarginAdjustBackend::title() const {
    return _defaultsMode ? QStringLiteral("Adjust Print Area") : QStringLiteral("Adjust Print Area - ") + _size.name();
}

QVariantMap VisualMarginAdjustBackend::drawnMargins() const {
    return json_variant::toVariant(_model.drawn().toJson()).toMap();
}

QStringList VisualMarginAdjustBackend::marginReadouts() const {
    QStringList readouts;
    for (MarginEditorModel::Field field :
         {MarginEditorModel::top, MarginEditorModel::bottom, MarginEditorModel::left, MarginEditorModel::right})
        readouts << QStringLiteral("%1 px").arg(_model.marginPixels(field, _dpiHorizontal, _dpiVertical));
    return readouts;
}

void VisualMarginAdjustBackend::_changed(bool redraw) {
    emit fieldsRewritten();
    if (redraw)
        emit redrawn();
}

void VisualMarginAdjustBackend::setLinkLeftRight(bool on) { _setOption(_model.linkLeftRight, on); }

void VisualMarginAdjustBackend::setLinkTopBottom(bool on) { _setOption(_model.linkTopBottom, on); }

void VisualMarginAdjustBackend::setLinkBleed(bool on) { _setOption(_model.linkBleed, on); }

void VisualMarginAdjustBackend::setSafeZone(bool on) { _setOption(_safeZone, on); }

void VisualMarginAdjustBackend::setStripPreview(bool on) { _setOption(_stripPreview, on); }

void VisualMarginAdjustBackend::setAdvancedOpen(bool open) { _setOption(_advancedOpen, open); }

void VisualMarginAdjustBackend::_setOption(bool &option, bool on) {
    if (option == on)
        return;
    option = on;
    emit optionsChanged();
}

namespace {
bool validField(int field) { return field >= 0 && field < MarginEditorModel::kFieldCount; }
} // namespace

void VisualMarginAdjustBackend::type(int field, const QString &text) {
    if (!validField(field))
        return;
    const MarginConfig drawnBefore = _model.drawn();
    _model.type(MarginEditorModel::Field(field), text);
    // Typing in a margin field stores without a redraw.
    _changed(!(_model.drawn() == drawnBefore));
}

void VisualMarginAdjustBackend::submit(int field, const QString &text) {
    if (!validField(field))
        return;
    _model.submit(MarginEditorModel::Field(field), text);
    _changed(true);
}

void VisualMarginAdjustBackend::step(int field, int direction) {
    if (!validField(field) || (direction != 1 && direction != -1))
        return;
    _model.step(MarginEditorModel::Field(field), direction);
    _changed(true);
}

void VisualMarginAdjustBackend::center() {
    _model.center();
    _changed(true);
}

void VisualMarginAdjustBackend::resetAll() {
    _model.resetAll();
    _changed(true);
}

void VisualMarginAdjustBackend::dnpPreset() {
    _model.dnpPreset();
    _changed(true);
}

void VisualMarginAdjustBackend::bleedOff() {
    _model.bleedOff();
    _changed(true);
}

void VisualMarginAdjustBackend::updateMargins(const QVariantMap &margins) {
    try {
        _model.updateMargins(MarginConfig::fromJson(json_variant::fromVariant(margins)));
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[printers] The margin editor got unreadable margins: ") +
               QString::fromUtf8(error.what()));
        return;
    }
    _changed(true);
}

QVariantMap VisualMarginAdjustBackend::result() const {
    return json_variant::toVariant(_model.margins().toJson()).toMap();
}

QSizeF VisualMarginAdjustBackend::contentSize(double windowWidth, double windowHeight) {
    return {std::clamp(windowWidth * 0.85, 650.0, 950.0), std::clamp(windowHeight * 0.85, 550.0, 800.0)};
}

void VisualMarginAdjustBackend::_setStatus(const QString &text) {
    _statusText = text;
    emit testPrintChanged();
}

QCoro::Task<void> VisualMarginAdjustBackend::_printCalibration(int width, int height) {
    if (_testPrintRunning || !_printer)
        co_return;
    QPointer<VisualMarginAdjustBackend> self(this);
    // The values as they stand now; later edits do not reach this print.
    const MarginConfig margins = _model.margins();
    const Printer printer = *_printer;
    const PrintSize size = _size;
    const PrintMode mode = _mode;
    _statusTimer.stop();
    _testPrintRunning = true;
    _setStatus(QStringLiteral("Printing %1x%2...").arg(width).arg(height));

    const std::optional<QString> sheet = co_await CalibrationPrint::generate(height, width);
    QString status;
    if (!sheet) {
        status = QStringLiteral("Image generation failed");
    } else {
        // Printed also when the dialog closed meanwhile: the operator asked for the sheet.
        try {
            const PrintersWindows &printers = Printers::instance();
            const QString path = *sheet;
            const std::optional<MarginConfig> effective = margins;
            const std::optional<PrintOrientation> orientation;
            co_await printers.print(1, path, mode, orientation, size, printer, effective);
            status = QStringLiteral("Sent to printer");
        } catch (const std::exception &error) {
            devLogError(QStringLiteral("visual_margin_adjust@_printCalibration"),
                        QStringLiteral("Calibration print failed"), error);
            status = QStringLiteral("Print failed: ") + failureText(error);
        }
    }
    // The sheet goes whatever happened, also once the dialog has closed.
    if (sheet)
        QFile::remove(*sheet);
    if (!self)
        co_return;
    _testPrintRunning = false;
    _setStatus(status);
    _statusTimer.start();
}
