#include "ui/photopass/pass_designer_backend.h"

#include "controllers/print_controller.h"
#include "imaging/pass_template.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/worker.h"
#include "printers/printers.h"
#include "ui/file_choosers.h"
#include "ui/json_variant.h"
#include "ui/photopass/pass_dialogs.h"
#include "ui/photopass/pass_qr_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace pass_designer;

namespace {

QColor argbColor(qint64 argb) { return QColor::fromRgba(QRgb(quint32(argb))); }

bool isSet(const std::optional<QString> &value) { return value && !value->isEmpty(); }

const QString kLabelKey = QStringLiteral("-label");
const QString kTextKey = QStringLiteral("-text");
const QString kUrlKey = QStringLiteral("-url");

// The background and image choosers' extensions; a layer image may also be SVG.
QStringList pictureFilters(bool background) {
    const QString extensions = background ? QStringLiteral("*.png *.jpg *.jpeg *.webp *.bmp")
                                          : QStringLiteral("*.png *.jpg *.jpeg *.webp *.bmp *.svg");
    return {QStringLiteral("Images (%1)").arg(extensions)};
}

} // namespace

// --- DesignerLayerModel -------------------------------------------------------------------

QHash<int, QByteArray> DesignerLayerModel::roleNames() const {
    return {
        {IdRole, "layerId"},           {TypeRole, "layerType"},           {LabelRole, "label"},
        {TypeNameRole, "typeName"},    {IconRole, "icon"},                {QrTagRole, "qrTag"},
        {VisibleRole, "layerVisible"}, {SelectedRole, "selected"},        {CaptionSelectedRole, "captionSelected"},
        {FirstRole, "isFirst"},        {LastRole, "isLast"},              {XRole, "boxX"},
        {YRole, "boxY"},               {WidthRole, "boxWidth"},           {HeightRole, "boxHeight"},
        {RotationRole, "boxRotation"}, {CidXRole, "cidX"},                {CidYRole, "cidY"},
        {CidWidthRole, "cidWidth"},    {CidHeightRole, "cidHeight"},      {CidRotationRole, "cidRotation"},
        {CidVisibleRole, "cidVisible"}, {CidFontSizeRole, "cidFontSize"}, {CidColorRole, "cidColor"},
        {CidFontFamilyRole, "cidFontFamily"}, {CaptionTextRole, "captionText"}, {TextRole, "text"},
        {FontSizeRole, "fontSize"},    {ColorRole, "layerColor"},         {FontFamilyRole, "fontFamily"},
        {ImageSourceRole, "imageSource"}, {QrModeRole, "qrMode"},         {QrTextRole, "qrText"},
        {PreviewKindRole, "previewKind"}, {QrLevelRole, "qrErrorCorrection"},
    };
}

void DesignerLayerModel::setRows(std::vector<DesignerLayerRow> rows) {
    const auto sameEntry = [](const DesignerLayerRow &a, const DesignerLayerRow &b) { return a.layer.id == b.layer.id; };
    const auto sameValues = [](const DesignerLayerRow &a, const DesignerLayerRow &b) {
        return a.layer.toMap() == b.layer.toMap() && a.selected == b.selected && a.captionSelected == b.captionSelected &&
               a.first == b.first && a.last == b.last && a.imageSource == b.imageSource;
    };
    if (replaceRows(std::move(rows), sameEntry, sameValues))
        emit countChanged();
}

void DesignerLayerModel::updateBoxes(const PassLayer &layer) {
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].layer.id != layer.id)
            continue;
        _rows[i].layer = layer;
        emit dataChanged(index(int(i)), index(int(i)),
                         {XRole, YRole, WidthRole, HeightRole, RotationRole, CidXRole, CidYRole, CidWidthRole,
                          CidHeightRole, CidRotationRole});
        return;
    }
}

QVariant DesignerLayerModel::value(const DesignerLayerRow &row, int role) const {
    const PassLayer &l = row.layer;
    switch (role) {
    case IdRole:
        return l.id;
    case TypeRole:
        return l.type;
    case LabelRole:
    case Qt::DisplayRole:
        return l.label;
    case TypeNameRole:
        return LayerType::displayName(l.type);
    case IconRole:
        return layerIcon(l.type);
    case QrTagRole:
        return qrTag(l);
    case VisibleRole:
        return l.visible;
    case SelectedRole:
        return row.selected;
    case CaptionSelectedRole:
        return row.captionSelected;
    case FirstRole:
        return row.first;
    case LastRole:
        return row.last;
    case XRole:
        return l.x;
    case YRole:
        return l.y;
    case WidthRole:
        return l.width;
    case HeightRole:
        return l.height;
    case RotationRole:
        return l.rotation;
    case CidXRole:
        return l.cidX;
    case CidYRole:
        return l.cidY;
    case CidWidthRole:
        return l.cidWidth;
    case CidHeightRole:
        return l.cidHeight;
    case CidRotationRole:
        return l.cidRotation;
    case CidVisibleRole:
        return l.cidVisible;
    case CidFontSizeRole:
        return l.cidFontSize;
    case CidColorRole:
        return argbColor(l.cidColor);
    case CidFontFamilyRole:
        return l.cidFontFamily;
    case CaptionTextRole:
        return captionText(l.id);
    case TextRole:
        return l.text;
    case FontSizeRole:
        return l.fontSize;
    case ColorRole:
        return argbColor(l.color);
    case FontFamilyRole:
        return l.fontFamily;
    case ImageSourceRole:
        return row.imageSource;
    case QrModeRole:
        return l.qrMode;
    case QrTextRole:
        return sampleQrText(l.id);
    case PreviewKindRole:
        // What the canvas draws; any type it does not know previews as text.
        if (l.type == LayerType::qrGroup || l.type == LayerType::shape || l.type == LayerType::image ||
            l.type == LayerType::paidBadge || l.type == LayerType::timestamp)
            return l.type;
        return LayerType::text;
    case QrLevelRole:
        return l.qrErrorCorrection;
    default:
        return {};
    }
}

// --- PassDesignerBackend --------------------------------------------------------------------

PassDesignerBackend::PassDesignerBackend(QObject *parent) : ScopeBackend(parent) {}

PassDesignerBackend::~PassDesignerBackend() = default;

void PassDesignerBackend::attach() {
    PassQrProvider::install(qmlEngine(this));
    PrintController *print = scope()->printController();
    if (!print)
        return;
    _config = print->photoPassConfig.value().copyWith({});
    _printers = print->printers.value();
    emit printersChanged();
    _refresh();
    if (isSet(_config.printerName))
        loadSizesForPrinter(*_config.printerName);
}

QVariantList PassDesignerBackend::addChipList() {
    QVariantList chips;
    for (const AddChip &chip : addChips())
        chips.append(QVariantMap{{QStringLiteral("type"), chip.type},
                                 {QStringLiteral("text"), chip.text},
                                 {QStringLiteral("icon"), layerIcon(chip.type)}});
    return chips;
}

QStringList PassDesignerBackend::printerNames() const {
    QStringList names;
    for (const Printer &printer : _printers)
        names << printer.name;
    return names;
}

int PassDesignerBackend::printerIndex() const {
    return _config.printerName ? int(printerNames().indexOf(*_config.printerName)) : -1;
}

QVariantList PassDesignerBackend::sizeEntries() const {
    QVariantList entries;
    for (const PrintSize &size : _sizes)
        entries.append(QVariantMap{{QStringLiteral("name"), size.name()}, {QStringLiteral("code"), size.code()}});
    return entries;
}

int PassDesignerBackend::sizeIndex() const {
    if (!_config.printSizeName)
        return -1;
    for (size_t i = 0; i < _sizes.size(); ++i)
        if (_sizes[i].code() == *_config.printSizeName)
            return int(i);
    return -1;
}

QString PassDesignerBackend::_previewSource(const std::optional<QString> &path) const {
    // Designs come from files: only pictures inside the photo pass folder are shown.
    if (!isSet(path))
        return {};
    const QString resolved = resolveInPhotoPassFolder(*path);
    if (resolved.isEmpty())
        return {};
    // A plain file address: the canvas asks for it at the size it shows (sourceSize, and
    // for the background also the crop that covers), so Qt's reader decodes it scaled,
    // never at its own size.
    return QUrl::fromLocalFile(resolved).toString();
}

QString PassDesignerBackend::backgroundSource() const {
    return _previewSource(_config.backgroundImagePath);
}

QColor PassDesignerBackend::backgroundColor() const { return argbColor(_config.backgroundColor); }

void PassDesignerBackend::setDefaultPaid(bool paid) {
    if (paid == _config.defaultPaid)
        return;
    _config = _config.copyWith({.defaultPaid = paid});
    _refresh();
}

QVariantMap PassDesignerBackend::selection() const {
    const PassLayer *layer = nullptr;
    for (const PassLayer &candidate : _config.layers)
        if (_selectedId == candidate.id)
            layer = &candidate;
    if (!layer)
        return {};
    const bool caption = _selectedPart == QStringLiteral("cid") && layer->type == LayerType::qrGroup;
    const Panel panel = caption ? Panel::styledText : panelFor(layer->type);
    static const char *const panelNames[] = {"qr", "text", "shape", "image", "styledText", "labelOnly"};
    const qint64 color = caption ? layer->cidColor : layer->color;
    const double fontSize = caption ? layer->cidFontSize : layer->fontSize;
    const QString family = caption ? layer->cidFontFamily : layer->fontFamily;
    return {
        {QStringLiteral("id"), layer->id},
        {QStringLiteral("caption"), caption},
        {QStringLiteral("header"), propertyHeader(*layer, caption)},
        {QStringLiteral("panel"), QString::fromLatin1(panelNames[int(panel)])},
        {QStringLiteral("type"), layer->type},
        {QStringLiteral("fontSize"), fontSize},
        {QStringLiteral("fontSizeText"), fontSizeText(fontSize)},
        {QStringLiteral("fontFamily"), shownFontFamily(family)},
        {QStringLiteral("color"), argbColor(color)},
        {QStringLiteral("colorHex"), colorHex(color)},
        {QStringLiteral("opacity"), opacityOf(layer->color)},
        {QStringLiteral("opacityText"), opacityText(layer->color)},
        {QStringLiteral("qrMode"), layer->qrMode},
        {QStringLiteral("errorCorrection"), layer->qrErrorCorrection},
        {QStringLiteral("hasImage"), isSet(layer->imagePath)},
    };
}

PassLayer *PassDesignerBackend::_layer(const QString &id) {
    for (PassLayer &layer : _config.layers)
        if (layer.id == id)
            return &layer;
    return nullptr;
}

PassLayer *PassDesignerBackend::_selectedLayer() { return _selectedId ? _layer(*_selectedId) : nullptr; }

int PassDesignerBackend::_countOfType(const QString &type) const {
    return int(std::count_if(_config.layers.begin(), _config.layers.end(),
                             [&](const PassLayer &layer) { return layer.type == type; }));
}

void PassDesignerBackend::_refresh() {
    std::vector<DesignerLayerRow> rows;
    rows.reserve(_config.layers.size());
    const bool captionPart = _selectedPart == QStringLiteral("cid");
    for (size_t i = 0; i < _config.layers.size(); ++i) {
        const PassLayer &layer = _config.layers[i];
        DesignerLayerRow row;
        row.layer = layer;
        row.selected = _selectedId == layer.id && !captionPart;
        row.captionSelected = _selectedId == layer.id && captionPart;
        row.first = i == 0;
        row.last = i + 1 == _config.layers.size();
        if (layer.type == LayerType::image)
            row.imageSource = _previewSource(layer.imagePath);
        rows.push_back(std::move(row));
    }
    _layers.setRows(std::move(rows));
    _layoutCanvas();
    emit designChanged();
    emit selectionChanged();
}

void PassDesignerBackend::_replaceDesign(PhotoPassConfig design) {
    _config = std::move(design);
    _controllers.clear();
    _selectedId.reset();
    _selectedPart.reset();
    _refresh();
}

void PassDesignerBackend::_notify(const QString &text, bool isError) {
    if (scope())
        scope()->notices()->showSnackBar(text, isError);
}

void PassDesignerBackend::layoutCanvas(double freeWidth, double freeHeight) {
    _freeW = freeWidth;
    _freeH = freeHeight;
    _layoutCanvas();
}

void PassDesignerBackend::_layoutCanvas() {
    if (_freeW <= 0 || _freeH <= 0)
        return;
    const std::optional<double> aspect = sizeAspect(_sizes, _config.printSizeName);
    const QSizeF size = canvasSize(canvasAspect(_sizes, _config.printSizeName), _freeW, _freeH);
    if (size.width() == _canvasW && size.height() == _canvasH && _standIn == !aspect)
        return;
    _canvasW = size.width();
    _canvasH = size.height();
    _standIn = !aspect;
    emit canvasChanged();
}

// --- toolbar ----------------------------------------------------------------------------------

void PassDesignerBackend::choosePrinter(const QString &name) {
    _config = _config.copyWith({.clearPrintSizeName = true, .printerName = name});
    _refresh();
    loadSizesForPrinter(name);
}

void PassDesignerBackend::chooseSize(const QString &code) {
    _config = _config.copyWith({.printSizeName = code});
    _refresh();
}

void PassDesignerBackend::setPrintMode(const QString &mode) {
    _config = _config.copyWith({.printMode = mode});
    _refresh();
}

QCoro::Task<void> PassDesignerBackend::loadSizesForPrinter(QString name) {
    QPointer<PassDesignerBackend> self(this);
    const int request = ++_sizeRequest;
    _loadingSizes = true;
    emit sizesChanged();
    const auto found = std::find_if(_printers.begin(), _printers.end(), [&](const Printer &p) { return p.name == name; });
    if (found == _printers.end()) {
        _loadingSizes = false;
        emit sizesChanged();
        co_return;
    }
    const Printer printer = *found;
    std::optional<std::vector<PrintSize>> sizes;
    try {
        PrintersWindows &access = Printers::instance();
        sizes = co_await access.supportedSizes(printer);
    } catch (const std::exception &error) {
        // The spinner stays until a later query succeeds.
        devLogError(QStringLiteral("photo_pass_designer@_loadSizesForPrinter"),
                    QStringLiteral("Could not list the sizes of ") + name, error);
    }
    if (!self || !sizes || request != _sizeRequest)
        co_return;
    _sizes = std::move(*sizes);
    _loadingSizes = false;
    emit sizesChanged();
    _layoutCanvas();
    emit designChanged();
}

QCoro::Task<std::optional<QString>> PassDesignerBackend::_copyPicture(QString source, QString prefix) {
    const QString folder = ensurePhotoPassFolder();
    if (folder.isEmpty())
        throw AppError(QStringLiteral("The photo pass folder cannot be made"));
    // Two copies in one millisecond get the next free number.
    qint64 number = clock_now::nowMs();
    QString target = QDir(folder).filePath(copiedPictureName(prefix, number, source));
    while (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        target = QDir(folder).filePath(copiedPictureName(prefix, ++number, source));
    auto copying = runInWorker([source, target] {
        // A device or pipe picked by mistake would never end.
        if (!QFileInfo(source).isFile())
            throw AppError(source + QStringLiteral(" is not a file"));
        QFile::remove(target + QStringLiteral(".part"));
        if (!QFile::copy(source, target + QStringLiteral(".part")))
            throw AppError(QStringLiteral("Could not copy ") + source);
        // The copy appears under its name only once complete.
        if (!QFile::rename(target + QStringLiteral(".part"), target)) {
            QFile::remove(target + QStringLiteral(".part"));
            throw AppError(QStringLiteral("Could not copy ") + source);
        }
    });
    co_await std::move(copying);
    co_return target;
}

QCoro::Task<void> PassDesignerBackend::pickPicture(bool background) {
    QPointer<PassDesignerBackend> self(this);
    if (!scope())
        co_return;
    const std::optional<QString> layerId = background ? std::nullopt : _selectedId;
    if (!background && !layerId)
        co_return;
    const QString title = background ? QStringLiteral("Choose a background") : QStringLiteral("Choose an image");
    const QStringList filters = pictureFilters(background);
    auto choosing = file_choosers::chooseOpenFile(*scope()->dialogs(), title, filters);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!self || !chosen)
        co_return;

    std::optional<QString> copy;
    try {
        auto copying = _copyPicture(*chosen, background ? QStringLiteral("bg") : QStringLiteral("img"));
        copy = co_await std::move(copying);
    } catch (const std::exception &error) {
        // The design keeps its previous picture and that file stays.
        devLogError(QStringLiteral("photo_pass_designer@_cpFile"), QStringLiteral("Could not copy a picture"), error);
    }
    if (!self || !copy)
        co_return;

    PassLayer *layer = background ? nullptr : _layer(*layerId);
    if (!background && !layer)
        co_return; // the layer went while the copy ran; the copy stays in the folder
    const std::optional<QString> previous = background ? _config.backgroundImagePath : layer->imagePath;
    if (background)
        _config = _config.copyWith({.backgroundImagePath = *copy});
    else
        layer->imagePath = *copy;
    // Only our own earlier copy is deleted (a file the design merely pointed at is not
    // ours), and only while no other picture of this design or of the saved one uses it:
    // closing without saving must not leave the saved design without its picture.
    if (isSet(previous) && !resolveInPhotoPassFolder(*previous).isEmpty() && !_pictureInUse(*previous))
        QFile::remove(*previous);
    _refresh();
}

bool PassDesignerBackend::_pictureInUse(const QString &path) const {
    const auto uses = [&](const PhotoPassConfig &design) {
        if (design.backgroundImagePath == path)
            return true;
        return std::any_of(design.layers.begin(), design.layers.end(),
                           [&](const PassLayer &layer) { return layer.imagePath == path; });
    };
    const PrintController *print = scope() ? scope()->printController() : nullptr;
    return uses(_config) || (print && uses(print->photoPassConfig.value()));
}

void PassDesignerBackend::pickBackground() { pickPicture(true); }

void PassDesignerBackend::chooseImage() { pickPicture(false); }

void PassDesignerBackend::removeBackground() {
    _config = _config.copyWith({.clearBackgroundImage = true});
    _refresh();
}

QCoro::Task<void> PassDesignerBackend::pickColorFor(bool background) {
    QPointer<PassDesignerBackend> self(this);
    if (!scope())
        co_return;
    const std::optional<QString> layerId = _selectedId;
    const bool caption = _selectedPart == QStringLiteral("cid");
    const PassLayer *start = background ? nullptr : _selectedLayer();
    if (!background && !start)
        co_return;
    const qint64 current = background ? _config.backgroundColor : caption ? start->cidColor : start->color;
    auto picking = pass_dialogs::pickColor(*scope()->dialogs(), current);
    const std::optional<qint64> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return;
    if (background) {
        _config = _config.copyWith({.backgroundColor = *chosen});
    } else {
        PassLayer *layer = layerId ? _layer(*layerId) : nullptr;
        if (!layer)
            co_return;
        (caption ? layer->cidColor : layer->color) = *chosen;
    }
    _refresh();
}

void PassDesignerBackend::pickBackgroundColor() { pickColorFor(true); }

void PassDesignerBackend::pickColor() { pickColorFor(false); }

void PassDesignerBackend::toggleGuides() {
    _showGuides = !_showGuides;
    emit guidesChanged();
}

// --- layers -----------------------------------------------------------------------------------

void PassDesignerBackend::addLayer(const QString &type) {
    const int n = _countOfType(type);
    if (const std::optional<QString> refusal = addRefusal(type, n)) {
        _notify(*refusal);
        return;
    }
    PassLayer layer = newLayer(type, n);
    _selectedId = layer.id;
    _selectedPart = type == LayerType::qrGroup ? std::optional<QString>(QStringLiteral("qr")) : std::nullopt;
    _config.layers.push_back(std::move(layer));
    _refresh();
}

void PassDesignerBackend::moveLayer(const QString &id, int step) {
    auto &layers = _config.layers;
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const PassLayer &l) { return l.id == id; });
    if (found == layers.end())
        return;
    const qsizetype i = found - layers.begin();
    const qsizetype j = i + step;
    if (j < 0 || j >= qsizetype(layers.size()))
        return;
    PassLayer moved = std::move(*found);
    layers.erase(found);
    layers.insert(layers.begin() + j, std::move(moved));
    _refresh();
}

void PassDesignerBackend::deleteLayer(const QString &id) {
    auto &layers = _config.layers;
    layers.erase(std::remove_if(layers.begin(), layers.end(), [&](const PassLayer &l) { return l.id == id; }),
                 layers.end());
    if (_selectedId == id) {
        _selectedId.reset();
        _selectedPart.reset();
    }
    for (auto it = _controllers.begin(); it != _controllers.end();)
        it = it->first.startsWith(id) ? _controllers.erase(it) : std::next(it);
    _refresh();
}

void PassDesignerBackend::select(const QString &id, const QString &part) {
    const PassLayer *layer = _layer(id);
    if (!layer)
        return;
    _selectedId = id;
    if (part == QStringLiteral("cid"))
        _selectedPart = part;
    else if (layer->type == LayerType::qrGroup)
        _selectedPart = QStringLiteral("qr");
    else
        _selectedPart.reset();
    _refresh();
}

void PassDesignerBackend::clearSelection() {
    _selectedId.reset();
    _selectedPart.reset();
    _refresh();
}

void PassDesignerBackend::setLayerVisible(const QString &id, bool visible) {
    if (PassLayer *layer = _layer(id)) {
        layer->visible = visible;
        _refresh();
    }
}

void PassDesignerBackend::setCaptionVisible(const QString &id, bool visible) {
    if (PassLayer *layer = _layer(id)) {
        layer->cidVisible = visible;
        _refresh();
    }
}

void PassDesignerBackend::setLayerBox(const QString &id, bool caption, double x, double y, double width, double height,
                                      double rotation) {
    PassLayer *layer = _layer(id);
    if (!layer)
        return;
    // Stored as received and nothing else redrawn: the box being dragged keeps its own
    // values, and its row hands the same values back to it.
    if (caption) {
        layer->cidX = x, layer->cidY = y, layer->cidWidth = width, layer->cidHeight = height;
        layer->cidRotation = rotation;
    } else {
        layer->x = x, layer->y = y, layer->width = width, layer->height = height;
        layer->rotation = rotation;
    }
    _layers.updateBoxes(*layer);
}

// --- text fields and the property panel -------------------------------------------------------

QString PassDesignerBackend::textState(const QString &key) {
    const auto found = _controllers.find(key);
    if (found != _controllers.end())
        return found->second;
    QString initial;
    for (const PassLayer &layer : _config.layers) {
        if (key == layer.id + kLabelKey)
            initial = layer.label;
        else if (key == layer.id + kTextKey)
            initial = layer.text;
        else if (key == layer.id + kUrlKey)
            initial = layer.staticUrl.value_or(QString());
        else
            continue;
        _controllers.emplace(key, initial);
        return initial;
    }
    return {};
}

void PassDesignerBackend::setTextState(const QString &key, const QString &text) {
    for (PassLayer &layer : _config.layers) {
        if (key == layer.id + kLabelKey)
            layer.label = text;
        else if (key == layer.id + kTextKey)
            layer.text = text;
        else if (key == layer.id + kUrlKey)
            layer.staticUrl = text; // an emptied field stores the empty text
        else
            continue;
        _controllers[key] = text;
        _refresh();
        return;
    }
}

void PassDesignerBackend::setFontSize(double value) {
    PassLayer *layer = _selectedLayer();
    if (!layer)
        return;
    const double size = std::clamp(value, kMinFontSize, kMaxFontSize);
    (_selectedPart == QStringLiteral("cid") ? layer->cidFontSize : layer->fontSize) = size;
    _refresh();
}

void PassDesignerBackend::setFontFamily(const QString &family) {
    PassLayer *layer = _selectedLayer();
    if (!layer)
        return;
    (_selectedPart == QStringLiteral("cid") ? layer->cidFontFamily : layer->fontFamily) = family;
    _refresh();
}

void PassDesignerBackend::setOpacity(double value) {
    if (PassLayer *layer = _selectedLayer()) {
        layer->color = withOpacity(layer->color, value);
        _refresh();
    }
}

void PassDesignerBackend::setQrMode(const QString &mode) {
    if (PassLayer *layer = _selectedLayer()) {
        layer->qrMode = mode;
        _refresh();
    }
}

void PassDesignerBackend::setErrorCorrection(const QString &level) {
    if (PassLayer *layer = _selectedLayer()) {
        layer->qrErrorCorrection = level;
        _refresh();
    }
}

// --- title bar --------------------------------------------------------------------------------

void PassDesignerBackend::save() {
    if (!scope())
        return;
    PrintController *print = scope()->printController();
    if (!print)
        return;
    const PhotoPassConfig saved = _config.copyWith({});
    try {
        print->savePhotoPassConfig(saved);
    } catch (const std::exception &error) {
        // The designer stays open with the work in it, so the operator can try again.
        devLogError(QStringLiteral("photo_pass_designer@_save"), QStringLiteral("Could not store the design"), error);
        _notify(QStringLiteral("Photo Pass design not saved: ") + failureText(error), true);
        return;
    }
    emit closeRequested(json_variant::toVariant(saved.toMap()));
    _notify(QStringLiteral("Photo Pass design saved"));
}

void PassDesignerBackend::showTemplates() { showTemplatePicker(); }

void PassDesignerBackend::exportTemplate() { exportTemplateFlow(); }

void PassDesignerBackend::importTemplate() { importTemplateFlow(); }

QCoro::Task<void> PassDesignerBackend::showTemplatePicker() {
    QPointer<PassDesignerBackend> self(this);
    if (!scope())
        co_return;
    std::vector<PhotoPassConfig> templates = pass_template::builtInTemplates(assetsFolder());
    auto choosing = pass_dialogs::chooseTemplate(*scope()->dialogs(), templates);
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!self || !chosen)
        co_return;
    _replaceDesign(pass_template::applyTemplate(_config, templates[size_t(*chosen)]));
}

QCoro::Task<void> PassDesignerBackend::exportTemplateFlow() {
    QPointer<PassDesignerBackend> self(this);
    if (!scope())
        co_return;
    // Failures end the export quietly (logged); nothing is written before the archive is whole.
    try {
        const QString name = _config.name;
        const QString description = _config.description;
        auto asking = pass_dialogs::askExportDetails(*scope()->dialogs(), name, description);
        const std::optional<pass_dialogs::ExportDetails> details = co_await std::move(asking);
        if (!self || !details || details->name.isEmpty())
            co_return;
        const PhotoPassConfig design = _config.copyWith({});
        const QString folder = photoPassFolder();
        const QString entered = details->name;
        const QString enteredDescription = details->description;
        auto packing = runInWorker([design, entered, enteredDescription, folder] {
            return pass_template::buildArchive(design, entered, enteredDescription, folder);
        });
        const QByteArray archive = co_await std::move(packing);
        if (!self)
            co_return;
        const QString title = QStringLiteral("Export Template");
        const QString suggested = pass_template::suggestedFileName(entered);
        // Short enough to show whole in the chooser's filter box.
        const QStringList filters{QStringLiteral("Template (*.pptemplate)")};
        auto saving = file_choosers::chooseSaveFile(*scope()->dialogs(), title, suggested, filters);
        const std::optional<QString> path = co_await std::move(saving);
        if (!self || !path)
            co_return;
        const QString target = pass_template::mendExportPath(*path);
        auto writing = runInWorker([target, archive] { pass_template::writeFile(target, archive); });
        co_await std::move(writing);
        if (self)
            _notify(QStringLiteral("Template exported"));
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("photo_pass_designer@_exportTemplate"), QStringLiteral("Template export failed"),
                    error);
    }
}

QCoro::Task<void> PassDesignerBackend::importTemplateFlow() {
    QPointer<PassDesignerBackend> self(this);
    if (!scope())
        co_return;
    const QString title = QStringLiteral("Import Template");
    // Just the patterns: a name before them would be cut in the chooser's filter box.
    const QStringList filters{QStringLiteral("*.pptemplate *.json")};
    auto choosing = file_choosers::chooseOpenFile(*scope()->dialogs(), title, filters);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!self || !path)
        co_return;
    std::optional<PhotoPassConfig> imported;
    QString failure;
    try {
        const QString file = *path;
        const QString folder = ensurePhotoPassFolder();
        const qint64 now = clock_now::nowMs();
        auto reading = runInWorker([file, folder, now] { return pass_template::importFile(file, folder, now); });
        imported = co_await std::move(reading);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("photo_pass_designer@_importTemplate"), QStringLiteral("Template import failed"),
                    error);
        failure = QStringLiteral("Import failed: ") + failureText(error);
    }
    if (!self)
        co_return;
    if (!imported) {
        _notify(failure);
        co_return;
    }
    _replaceDesign(pass_template::applyImport(_config, *imported));
    _notify(QStringLiteral("Imported \"%1\"").arg(_config.name));
}
