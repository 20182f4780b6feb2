#pragma once

// The visual margin editor's backend: what the dialog was opened with, the editor's rules
// (MarginEditorModel) as properties and calls for QML, and the calibration test prints.
// The dialog only binds to it.
//
//   VisualMarginAdjustBackend { id: editor; arguments: dialog.dialogArguments }
//   TextField { onTextEdited: editor.type(MarginEditorModel.Top, text) }

#include "models/margin_config.h"
#include "models/print_size.h"
#include "models/printer.h"
#include "ui/printers/margin_editor_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

struct VisualMarginAdjustTiming {
    // How long a test print's last status stays shown.
    std::chrono::milliseconds statusLinger{3000};
};

class VisualMarginAdjustBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The dialog's arguments: {"config", "mode", "size", "printer", "dpi", "defaultsMode"}.
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    Q_PROPERTY(QString title READ title NOTIFY argumentsChanged)
    Q_PROPERTY(QString sizeName READ sizeName NOTIFY argumentsChanged)
    Q_PROPERTY(double widthMm READ widthMm NOTIFY argumentsChanged)
    Q_PROPERTY(double heightMm READ heightMm NOTIFY argumentsChanged)
    Q_PROPERTY(QVariantList dpi READ dpi NOTIFY argumentsChanged)
    Q_PROPERTY(bool hasPrinter READ hasPrinter NOTIFY argumentsChanged)

    // What the window shows since its last redraw (JSON), for the preview and the bands.
    Q_PROPERTY(QVariantMap drawnMargins READ drawnMargins NOTIFY redrawn)
    // The eleven field texts, in MarginEditorModel::Field order.
    Q_PROPERTY(QStringList fieldTexts READ fieldTexts NOTIFY fieldsRewritten)
    // "<n> px" for Top, Bottom, Left, Right.
    Q_PROPERTY(QStringList marginReadouts READ marginReadouts NOTIFY redrawn)
    Q_PROPERTY(bool showsOffsets READ showsOffsets NOTIFY redrawn)
    Q_PROPERTY(bool canStepOffsets READ canStepOffsets NOTIFY redrawn)

    Q_PROPERTY(bool linkLeftRight READ linkLeftRight WRITE setLinkLeftRight NOTIFY optionsChanged)
    Q_PROPERTY(bool linkTopBottom READ linkTopBottom WRITE setLinkTopBottom NOTIFY optionsChanged)
    Q_PROPERTY(bool linkBleed READ linkBleed WRITE setLinkBleed NOTIFY optionsChanged)
    Q_PROPERTY(bool safeZone READ safeZone WRITE setSafeZone NOTIFY optionsChanged)
    Q_PROPERTY(bool stripPreview READ stripPreview WRITE setStripPreview NOTIFY optionsChanged)
    Q_PROPERTY(bool advancedOpen READ advancedOpen WRITE setAdvancedOpen NOTIFY optionsChanged)

    Q_PROPERTY(bool testPrintRunning READ testPrintRunning NOTIFY testPrintChanged)
    Q_PROPERTY(bool canTestPrint READ canTestPrint NOTIFY testPrintChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY testPrintChanged)
public:
    // Field numbers for QML.
    enum FieldIndex {
        Scale = MarginEditorModel::scale,
        X = MarginEditorModel::x,
        Y = MarginEditorModel::y,
        Top = MarginEditorModel::top,
        Bottom = MarginEditorModel::bottom,
        Left = MarginEditorModel::left,
        Right = MarginEditorModel::right,
        BleedHorizontal = MarginEditorModel::bleedHorizontal,
        BleedVertical = MarginEditorModel::bleedVertical,
        OffsetX = MarginEditorModel::offsetX,
        OffsetY = MarginEditorModel::offsetY
    };
    Q_ENUM(FieldIndex)

    explicit VisualMarginAdjustBackend(QObject *parent = nullptr);
    ~VisualMarginAdjustBackend() override;

    QVariantMap arguments() const { return _arguments; }
    void setArguments(const QVariantMap &arguments);
    QString title() const;
    QString sizeName() const { return _size.name(); }
    double widthMm() const { return _size.widthMm(); }
    double heightMm() const { return _size.heightMm(); }
    QVariantList dpi() const { return {_dpiHorizontal, _dpiVertical}; }
    bool hasPrinter() const { return _printer.has_value(); }

    QVariantMap drawnMargins() const;
    QStringList fieldTexts() const { return _model.texts(); }
    QStringList marginReadouts() const;
    bool showsOffsets() const { return _model.showsOffsets(); }
    bool canStepOffsets() const { return _model.canStep(MarginEditorModel::offsetX); }

    bool linkLeftRight() const { return _model.linkLeftRight; }
    void setLinkLeftRight(bool on);
    bool linkTopBottom() const { return _model.linkTopBottom; }
    void setLinkTopBottom(bool on);
    bool linkBleed() const { return _model.linkBleed; }
    void setLinkBleed(bool on);
    bool safeZone() const { return _safeZone; }
    void setSafeZone(bool on);
    bool stripPreview() const { return _stripPreview; }
    void setStripPreview(bool on);
    bool advancedOpen() const { return _advancedOpen; }
    void setAdvancedOpen(bool open);

    bool testPrintRunning() const { return _testPrintRunning; }
    bool canTestPrint() const { return _printer.has_value() && !_testPrintRunning; }
    QString statusText() const { return _statusText; }

    const MarginEditorModel &model() const { return _model; }
    void setTiming(VisualMarginAdjustTiming timing);

    Q_INVOKABLE void type(int field, const QString &text);
    Q_INVOKABLE void submit(int field, const QString &text);
    Q_INVOKABLE void step(int field, int direction);
    Q_INVOKABLE void center();
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE void dnpPreset();
    Q_INVOKABLE void bleedOff();
    // The drag bands' callback: stores the margins (JSON) they computed.
    Q_INVOKABLE void updateMargins(const QVariantMap &margins);
    // What "Apply" answers: the margins as they stand (JSON, unset fields left out).
    Q_INVOKABLE QVariantMap result() const;

    // The content's size for a window: 85 % of it, within 650...950 by 550...800.
    Q_INVOKABLE static QSizeF contentSize(double windowWidth, double windowHeight);

    // A calibration sheet of width x height pixels printed once with the page margins as
    // they stand; the status line follows it.
    Q_INVOKABLE void printCalibration(int width, int height) { _printCalibration(width, height); }
    QCoro::Task<void> _printCalibration(int width, int height);

signals:
    void argumentsChanged();
    void redrawn();
    void fieldsRewritten();
    void optionsChanged();
    void testPrintChanged();

private:
    void _changed(bool redraw);
    void _setOption(bool &option, bool on);
    void _setStatus(const QString &text);

    QVariantMap _arguments;
    MarginEditorModel _model;
    PrintSize _size{QString(), QString(), 0, 0};
    PrintMode _mode = PrintMode::normal;
    std::optional<Printer> _printer;
    int _dpiHorizontal = 300;
    int _dpiVertical = 300;
    bool _defaultsMode = false;
    bool _safeZone = true;
    bool _stripPreview = false;
    bool _advancedOpen = false;
    bool _testPrintRunning = false;
    QString _statusText;
    QTimer _statusTimer;
};
