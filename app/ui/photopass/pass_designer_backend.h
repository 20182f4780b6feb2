#pragma once

// The photo pass designer's backend, living as long as the designer dialog: a private
// working copy of the app's pass design, the printers and sizes to choose from, the
// selection, the guides and the editing text of each text field. Nothing is stored until
// "Save", which sets the print controller's design (and so its stored setting) and closes
// the designer with the design as its answer.
//
//   PassDesignerBackend { id: designer; scope: dialog.scope }
//   Repeater { model: designer.layers; delegate: TransformableLayer { ... } }
//   Connections { target: designer; function onCloseRequested(result) { dialog.answer(result) } }
//
// Box drags write the layer's fractions without refreshing the rest of the screen; every
// other change refreshes the layer rows. Flows that wait (sizes, file and colour choosers,
// template dialogs, file copies) stop quietly when the designer has closed meanwhile.

#include "models/photo_pass_config.h"
#include "models/print_size.h"
#include "models/printer.h"
#include "ui/list_model.h"
#include "ui/photopass/pass_designer_rules.h"
#include "ui/scope_backend.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

// One layer of the design as the sidebar row and the canvas box show it.
struct DesignerLayerRow {
    PassLayer layer;
    bool selected = false;        // the layer (not its caption) is selected
    bool captionSelected = false; // its caption is selected
    bool first = false;
    bool last = false;
    QString imageSource; // preview address of the layer's picture ("" for none)
};

class DesignerLayerModel : public VectorListModel<DesignerLayerRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, TypeRole, LabelRole, TypeNameRole, IconRole, QrTagRole, VisibleRole,
        SelectedRole, CaptionSelectedRole, FirstRole, LastRole,
        XRole, YRole, WidthRole, HeightRole, RotationRole,
        CidXRole, CidYRole, CidWidthRole, CidHeightRole, CidRotationRole, CidVisibleRole, CidFontSizeRole,
        CidColorRole, CidFontFamilyRole, CaptionTextRole,
        TextRole, FontSizeRole, ColorRole, FontFamilyRole, ImageSourceRole, QrModeRole, QrTextRole,
        PreviewKindRole, QrLevelRole,
    };
    explicit DesignerLayerModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;
    void setRows(std::vector<DesignerLayerRow> rows);
    // The row of this layer takes its box and caption box as they are now, and only their
    // roles are announced: a box that reported them keeps its drag, and a later canvas
    // resize places it from these fractions, not from those it had before the drag.
    void updateBoxes(const PassLayer &layer);

signals:
    void countChanged();

protected:
    QVariant value(const DesignerLayerRow &row, int role) const override;
};

class PassDesignerBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList printerNames READ printerNames NOTIFY printersChanged)
    // Index of the design's printer among printerNames, -1 for none.
    Q_PROPERTY(int printerIndex READ printerIndex NOTIFY designChanged)
    // The sizes of the chosen printer: {"name", "code"}.
    Q_PROPERTY(QVariantList sizes READ sizeEntries NOTIFY sizesChanged)
    Q_PROPERTY(int sizeIndex READ sizeIndex NOTIFY designChanged)
    Q_PROPERTY(bool loadingSizes READ loadingSizes NOTIFY sizesChanged)
    Q_PROPERTY(QString printMode READ printMode NOTIFY designChanged)
    Q_PROPERTY(bool hasBackgroundImage READ hasBackgroundImage NOTIFY designChanged)
    // The background's preview address, only for a picture inside the photo pass folder.
    Q_PROPERTY(QString backgroundSource READ backgroundSource NOTIFY designChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY designChanged)
    Q_PROPERTY(bool defaultPaid READ defaultPaid WRITE setDefaultPaid NOTIFY designChanged)
    Q_PROPERTY(bool showGuides READ showGuides NOTIFY guidesChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    // "qr", "cid" or "".
    Q_PROPERTY(QString selectedPart READ selectedPart NOTIFY selectionChanged)
    // The property panel of the selection.
    Q_PROPERTY(QVariantMap selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(double canvasWidth READ canvasWidth NOTIFY canvasChanged)
    Q_PROPERTY(double canvasHeight READ canvasHeight NOTIFY canvasChanged)
    // No size of the design is known: the canvas is a stand-in (a portrait strip), and a
    // text wider than it is shown smaller, within it.
    Q_PROPERTY(bool standInCanvas READ standInCanvas NOTIFY canvasChanged)
    Q_PROPERTY(QObject *layers READ layers CONSTANT)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    // The time stamp the canvas shows in place of the time of printing.
    Q_PROPERTY(QString sampleTimestamp READ sampleTimestamp CONSTANT)
    // The add chips in the sidebar's order: {"type", "text", "icon"}.
    Q_PROPERTY(QVariantList addChips READ addChipList CONSTANT)
public:
    explicit PassDesignerBackend(QObject *parent = nullptr);
    ~PassDesignerBackend() override;

    // The working design, the printers and sizes to choose from, the selection and the
    // text fields' editing texts.
    const PhotoPassConfig &config() const { return _config; }
    const std::vector<Printer> &printers() const { return _printers; }
    const std::vector<PrintSize> &sizes() const { return _sizes; }
    const std::optional<QString> &selectedLayerId() const { return _selectedId; }
    const std::map<QString, QString> &textStates() const { return _controllers; }

    QStringList printerNames() const;
    int printerIndex() const;
    QVariantList sizeEntries() const;
    int sizeIndex() const;
    bool loadingSizes() const { return _loadingSizes; }
    QString printMode() const { return _config.printMode; }
    bool hasBackgroundImage() const { return _config.backgroundImagePath.has_value(); }
    QString backgroundSource() const;
    QColor backgroundColor() const;
    bool defaultPaid() const { return _config.defaultPaid; }
    void setDefaultPaid(bool paid);
    bool showGuides() const { return _showGuides; }
    QString selectedId() const { return _selectedId.value_or(QString()); }
    QString selectedPart() const { return _selectedPart.value_or(QString()); }
    QVariantMap selection() const;
    double canvasWidth() const { return _canvasW; }
    double canvasHeight() const { return _canvasH; }
    bool standInCanvas() const { return _standIn; }
    QObject *layers() { return &_layers; }
    QStringList fontFamilies() const { return pass_designer::fontFamilies(); }
    static QVariantList addChipList();
    static QString sampleTimestamp() { return pass_designer::kSampleTimestamp; }

    // The canvas inside the free area (the layout calls this before placing boxes).
    Q_INVOKABLE void layoutCanvas(double freeWidth, double freeHeight);

    // Toolbar.
    Q_INVOKABLE void choosePrinter(const QString &name);
    Q_INVOKABLE void chooseSize(const QString &code);
    Q_INVOKABLE void setPrintMode(const QString &mode);
    Q_INVOKABLE void pickBackground();
    Q_INVOKABLE void removeBackground();
    Q_INVOKABLE void pickBackgroundColor();
    Q_INVOKABLE void toggleGuides();

    // Layers.
    Q_INVOKABLE void addLayer(const QString &type);
    Q_INVOKABLE void moveLayer(const QString &id, int step);
    Q_INVOKABLE void deleteLayer(const QString &id);
    // part: "qr", "cid" or "" (a QR layer selected without a part counts as "qr").
    Q_INVOKABLE void select(const QString &id, const QString &part);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void setLayerVisible(const QString &id, bool visible);
    Q_INVOKABLE void setCaptionVisible(const QString &id, bool visible);
    // A box's report: fractions and rotation, written without a refresh.
    Q_INVOKABLE void setLayerBox(const QString &id, bool caption, double x, double y, double width, double height,
                                 double rotation);

    // Text fields: the editing text of a key ("<id>-label", "-text", "-url"), made once
    // from the layer; a change writes the whole text into the layer.
    Q_INVOKABLE QString textState(const QString &key);
    Q_INVOKABLE void setTextState(const QString &key, const QString &text);

    // The property panel's controls on the selection.
    Q_INVOKABLE void setFontSize(double value);
    Q_INVOKABLE void setFontFamily(const QString &family);
    Q_INVOKABLE void pickColor();
    Q_INVOKABLE void setOpacity(double value);
    Q_INVOKABLE void setQrMode(const QString &mode);
    Q_INVOKABLE void setErrorCorrection(const QString &level);
    Q_INVOKABLE void chooseImage();

    // Title bar.
    Q_INVOKABLE void save();
    Q_INVOKABLE void showTemplates();
    Q_INVOKABLE void exportTemplate();
    Q_INVOKABLE void importTemplate();

    // The family the preview draws a design's font with.
    Q_INVOKABLE static QString previewFamily(const QString &family) { return pass_designer::previewFamily(family); }
    // A preview font size in pixels for a canvas this high.
    Q_INVOKABLE static double pixelSize(double fontSize, double canvasHeight) {
        return pass_designer::previewPixelSize(fontSize, canvasHeight);
    }

    // The flows, awaitable by tests.
    QCoro::Task<void> loadSizesForPrinter(QString name);
    QCoro::Task<void> pickPicture(bool background);
    QCoro::Task<void> pickColorFor(bool background);
    QCoro::Task<void> showTemplatePicker();
    QCoro::Task<void> exportTemplateFlow();
    QCoro::Task<void> importTemplateFlow();

signals:
    void printersChanged();
    void sizesChanged();
    void designChanged();
    void guidesChanged();
    void selectionChanged();
    void canvasChanged();
    // Close the designer with this answer (the saved design's map, or null).
    void closeRequested(const QVariant &result);

protected:
    void attach() override;

private:
    PassLayer *_layer(const QString &id);
    PassLayer *_selectedLayer();
    int _countOfType(const QString &type) const;
    void _refresh();
    void _replaceDesign(PhotoPassConfig design);
    void _layoutCanvas();
    void _notify(const QString &text, bool isError = false);
    QString _previewSource(const std::optional<QString> &path) const;
    // Whether the working or the saved design still shows this picture.
    bool _pictureInUse(const QString &path) const;
    // Copies the chosen picture into the photo pass folder; the copy's path or none.
    static QCoro::Task<std::optional<QString>> _copyPicture(QString source, QString prefix);

    PhotoPassConfig _config;
    std::vector<Printer> _printers;
    std::vector<PrintSize> _sizes;
    std::optional<QString> _selectedId;
    std::optional<QString> _selectedPart;
    bool _loadingSizes = false;
    bool _showGuides = true;
    std::map<QString, QString> _controllers;
    double _canvasW = 200;
    double _canvasH = 600;
    bool _standIn = true;
    double _freeW = 0;
    double _freeH = 0;
    int _sizeRequest = 0; // only the newest size query may fill the list
    DesignerLayerModel _layers;
};
