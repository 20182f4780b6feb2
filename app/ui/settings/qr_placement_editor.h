#pragma once

// The QR placement editor's working state: a copy of the configuration's placements that
// every control changes at once, the size being edited, and the preview canvas's geometry.
// Nothing reaches the QR configuration until the caller stores what "Save" answers.
//
//   QrPlacementEditorBackend { id: editor; arguments: dialog.dialogArguments }
//   dialog.finish(editor.result())          // "Save"
//
// The dialog is opened with {"placements": [{"key", "placement"}...]} in stored order
// (a QVariantMap would sort the keys); it answers the same shape.

#include "models/qr_config.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qr_placement_editor {

// A print size the editor offers: its label and its size in inches.
struct EditableSize {
    QString label;
    double widthIn = 0;
    double heightIn = 0;
    // Whole inches, halves away from zero, joined by "x": the key the print road looks
    // placements up by ("6x4" is landscape, "4x6" portrait).
    QString key() const;
};
const std::vector<EditableSize> &editableSizes();

// The canvas for a print of width / height `ratio` in a space maxWidth x maxHeight: as
// wide as the space when the print is relatively wider, else as high (also when a ratio
// is not a number).
QSizeF fitCanvas(double maxWidth, double maxHeight, double ratio);
// Where the square of `placement` stands on a canvas: side fraction x the shorter side,
// placed by the print road's rule.
QRectF qrSquare(const QSizeF &canvas, const QrPlacement &placement);
// A drag moved the square's top-left corner to (left, top): the free position it leaves,
// as fractions of the canvas, with the square kept on the canvas.
QPointF dragPosition(const QSizeF &canvas, double side, double left, double top);

// The slider's range and the text beside it.
inline constexpr double kMinSizeFraction = 0.05;
inline constexpr double kMaxSizeFraction = 0.30;
double sliderPosition(double sizeFraction);
QString percentText(double sizeFraction);

// Placements in the dialog's answer shape, and back.
QVariantList toVariant(const QrPlacements &placements);
// Entries that are not {"key": text, "placement": map} are skipped. Throws ModelTypeError
// for a placement the station cannot read.
QrPlacements fromVariant(const QVariantList &list);

} // namespace qr_placement_editor

class QrPlacementEditorBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the dialog was opened with; sets the working copy.
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY changed)
    // [{"label", "key"}] of the seven sizes.
    Q_PROPERTY(QVariantList sizes READ sizes CONSTANT)
    // The keys of the working copy (a size whose key is here shows its pencil).
    Q_PROPERTY(QStringList customizedKeys READ customizedKeys NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE selectSize NOTIFY changed)
    // Width / height of the selected size.
    Q_PROPERTY(double ratio READ ratio NOTIFY changed)
    // The current placement: {"anchor", "sizeFraction", "marginFraction"} and "x", "y" when set.
    Q_PROPERTY(QVariantMap current READ current NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    // "<n> customized", counting every entry; "" without entries.
    Q_PROPERTY(QString customizedText READ customizedText NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    // False when the placements it was opened with cannot be read: it shows none of them
    // then, and "Save" answers nothing, so they are not replaced by an empty map.
    Q_PROPERTY(bool readable READ readable NOTIFY changed)
public:
    explicit QrPlacementEditorBackend(QObject *parent = nullptr);

    QVariantMap arguments() const { return _arguments; }
    void setArguments(const QVariantMap &arguments);
    // The working copy starts as a copy of these; the selection goes back to "6×4 landscape".
    void setPlacements(const QrPlacements &placements);

    QVariantList sizes() const;
    QStringList customizedKeys() const;
    int selectedIndex() const { return _selected; }
    void selectSize(int index);
    double ratio() const;
    QVariantMap current() const;
    double sliderValue() const;
    QString percentText() const;
    QString customizedText() const;
    bool canReset() const;
    bool readable() const { return _readable; }

    Q_INVOKABLE void setSizeFraction(double fraction);
    // A corner button: the anchor, without a free position.
    Q_INVOKABLE void snapTo(const QString &anchor);
    Q_INVOKABLE void resetCurrent() { _resetCurrent(); }
    // The square was dragged to (left, top) on a canvas width x height.
    Q_INVOKABLE void dragSquareTo(double width, double height, double left, double top);
    // The canvas's box in the space given to it for a size of this `ratio`, and the square
    // on a canvas. `placement` is `current`, passed so that bindings follow it.
    Q_INVOKABLE QSizeF fit(double maxWidth, double maxHeight, double ratio) const {
        return qr_placement_editor::fitCanvas(maxWidth, maxHeight, ratio);
    }
    Q_INVOKABLE QRectF square(double width, double height, const QVariantMap &placement) const;
    // What "Save" answers: the whole working copy, entries of other sizes included; nothing
    // when the placements it was opened with could not be read.
    Q_INVOKABLE QVariant result() const {
        return _readable ? QVariant(qr_placement_editor::toVariant(_placements)) : QVariant();
    }

    const QrPlacements &placements() const { return _placements; }
    QrPlacement _currentPlacement() const;
    void _updateCurrent(const QrPlacement &placement);
    void _resetCurrent();

signals:
    void changed();

private:
    QString _selectedKey() const;
    const QrPlacement *_find(const QString &key) const;

    QVariantMap _arguments;
    QrPlacements _placements;
    int _selected = 0;
    bool _readable = true;
};
