/*
 * Reads and writes photo pass designs and their layers as JSON maps, filling defaults for missing
 * or null keys. PassLayer::fromMap uses the strict optional readers with fallbacks equal to the
 * struct's member defaults, and PhotoPassConfig::fromMap builds the layer list from it while
 * making layer ids unique. toMap writes each design back with its layers last. copyWith builds an
 * edited copy whose layers are clones made through a map round trip, so edits to one design's
 * layers never reach the other.
 */
#include "models/photo_pass_config.h"

#include <QSet>

using namespace model_json;

// The hyphenated 36-character form, without surrounding braces.
QString newLayerId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString LayerType::displayName(const QString &type) {
    if (type == text) return QStringLiteral("Text");
    if (type == qrGroup) return QStringLiteral("QR Code");
    if (type == shape) return QStringLiteral("Shape");
    if (type == image) return QStringLiteral("Image");
    if (type == paidBadge) return QStringLiteral("Paid Badge");
    if (type == timestamp) return QStringLiteral("Timestamp");
    // Unknown or custom types are shown by their stored text.
    return type;
}

namespace {

qint64 colour(const ordered_json &map, const char *key, qint64 fallback) {
    // Colours go through optionalInt, so a real value such as 1.5 raises ModelTypeError; the
    // fallback applies only when the key is missing or null.
    return optionalInt(map, key).value_or(fallback);
}

} // namespace

PassLayer PassLayer::fromMap(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("layer: expected a map, got " + kindOf(map));
    PassLayer l;
    // A missing id keeps the random id the member initializer already gave the layer, so each such
    // load gets a different one.
    if (auto v = optionalText(map, "id")) l.id = *v;
    l.type = optionalText(map, "type").value_or(LayerType::text);
    l.label = optionalText(map, "label").value_or(QString());
    // The fallbacks repeat the member defaults in photo_pass_config.h; change both together.
    l.visible = optionalBool(map, "visible").value_or(true);
    l.x = optionalReal(map, "x").value_or(0.1);
    l.y = optionalReal(map, "y").value_or(0.1);
    l.width = optionalReal(map, "width").value_or(0.8);
    l.height = optionalReal(map, "height").value_or(0.1);
    l.rotation = optionalReal(map, "rotation").value_or(0);
    l.cidX = optionalReal(map, "cidX").value_or(0.2);
    l.cidY = optionalReal(map, "cidY").value_or(0.55);
    l.cidWidth = optionalReal(map, "cidWidth").value_or(0.6);
    l.cidHeight = optionalReal(map, "cidHeight").value_or(0.05);
    l.cidRotation = optionalReal(map, "cidRotation").value_or(0);
    l.cidFontSize = optionalReal(map, "cidFontSize").value_or(0.04);
    l.cidColor = colour(map, "cidColor", 0xFF000000);
    l.cidFontFamily = optionalText(map, "cidFontFamily").value_or(QStringLiteral("Arial"));
    l.cidVisible = optionalBool(map, "cidVisible").value_or(true);
    l.text = optionalText(map, "text").value_or(QString());
    l.fontSize = optionalReal(map, "fontSize").value_or(0.04);
    l.color = colour(map, "color", 0xFF000000);
    l.fontFamily = optionalText(map, "fontFamily").value_or(QStringLiteral("Arial"));
    l.imagePath = optionalText(map, "imagePath");
    l.qrMode = optionalText(map, "qrMode").value_or(QStringLiteral("variable"));
    l.staticUrl = optionalText(map, "staticUrl");
    l.qrErrorCorrection = optionalText(map, "qrErrorCorrection").value_or(QStringLiteral("M"));
    return l;
}

ordered_json PassLayer::toMap() const {
    ordered_json m = ordered_json::object();
    m["id"] = toJson(id);
    m["type"] = toJson(type);
    m["label"] = toJson(label);
    m["visible"] = visible;
    m["x"] = x;
    m["y"] = y;
    m["width"] = width;
    m["height"] = height;
    m["rotation"] = rotation;
    m["cidX"] = cidX;
    m["cidY"] = cidY;
    m["cidWidth"] = cidWidth;
    m["cidHeight"] = cidHeight;
    m["cidRotation"] = cidRotation;
    m["cidFontSize"] = cidFontSize;
    m["cidColor"] = cidColor;
    m["cidFontFamily"] = toJson(cidFontFamily);
    m["cidVisible"] = cidVisible;
    m["text"] = toJson(text);
    m["fontSize"] = fontSize;
    m["color"] = color;
    m["fontFamily"] = toJson(fontFamily);
    if (imagePath)
        m["imagePath"] = toJson(*imagePath);
    m["qrMode"] = toJson(qrMode);
    if (staticUrl)
        m["staticUrl"] = toJson(*staticUrl);
    m["qrErrorCorrection"] = toJson(qrErrorCorrection);
    return m;
}

std::vector<PassLayer> PhotoPassConfig::defaultTemplate() {
    std::vector<PassLayer> layers;
    // Fields not named take the member defaults, including a fresh id, so every call returns
    // layers with new ids.
    layers.push_back(PassLayer{.type = LayerType::text, .label = QStringLiteral("Title"),
                               .x = 0.1, .y = 0.05, .width = 0.8, .height = 0.08,
                               .text = QStringLiteral("PHOTO PASS"), .fontSize = 0.06,
                               .color = 0xFF000000, .fontFamily = QStringLiteral("Arial")});
    // A variable-mode QR group, so a default design has a variableQrCount of 1.
    layers.push_back(PassLayer{.type = LayerType::qrGroup, .label = QStringLiteral("QR Group 1"),
                               .x = 0.15, .y = 0.18, .width = 0.7, .height = 0.4,
                               .cidX = 0.2, .cidY = 0.6, .cidWidth = 0.6, .cidHeight = 0.05,
                               .cidFontSize = 0.04, .cidColor = 0xFF000000,
                               .qrMode = QStringLiteral("variable"), .qrErrorCorrection = QStringLiteral("M")});
    layers.push_back(PassLayer{.type = LayerType::text, .label = QStringLiteral("Footer"),
                               .x = 0.1, .y = 0.9, .width = 0.8, .height = 0.05,
                               .text = QString::fromLatin1(kShareSiteHost), .fontSize = 0.025,
                               .color = 0xFFF57C00, .fontFamily = QStringLiteral("Arial")});
    return layers;
}

PhotoPassConfig PhotoPassConfig::fromMap(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("photo pass: expected a map, got " + kindOf(map));
    // Naming .layers replaces the member initializer, so defaultTemplate is not built only to be
    // thrown away.
    PhotoPassConfig c{.layers = {}};
    // Missing or null layers give the default template, while an explicit [] keeps an empty
    // design.
    if (isAbsent(map, "layers")) {
        c.layers = defaultTemplate();
    } else {
        // at() cannot fail here since isAbsent found a non-null value.
        const ordered_json &layers = map.at("layers");
        if (!layers.is_array())
            throw ModelTypeError("\"layers\": expected list, got " + kindOf(layers));
        // Ids name a layer's codes and caption: a layer whose id is empty or already taken
        // by an earlier one (a hand-edited file, a copy-pasted layer) gets a fresh one, or
        // two QR layers would print the same code.
        QSet<QString> ids;
        for (const ordered_json &layer : layers) {
            if (!layer.is_object())
                throw ModelTypeError("\"layers\": expected map elements, got " + kindOf(layer));
            // Any bad layer raises and fails the whole design.
            PassLayer loaded = PassLayer::fromMap(layer);
            // For ids "a", "a", "" the first keeps "a" and the other two get fresh ids.
            if (loaded.id.isEmpty() || ids.contains(loaded.id))
                loaded.id = newLayerId();
            // Fresh ids are recorded too, so a later layer cannot reuse one of them.
            ids.insert(loaded.id);
            c.layers.push_back(std::move(loaded));
        }
    }
    c.name = optionalText(map, "name").value_or(QString());
    c.description = optionalText(map, "description").value_or(QString());
    c.backgroundImagePath = optionalText(map, "backgroundImagePath");
    c.backgroundColor = optionalInt(map, "backgroundColor").value_or(0xFFFFFFFF);
    c.printerName = optionalText(map, "printerName");
    c.printSizeName = optionalText(map, "printSizeName");
    c.printMode = optionalText(map, "printMode").value_or(QStringLiteral("normal"));
    c.defaultPaid = optionalBool(map, "defaultPaid").value_or(true);
    return c;
}

ordered_json PhotoPassConfig::toMap() const {
    ordered_json m = ordered_json::object();
    m["name"] = toJson(name);
    m["description"] = toJson(description);
    // Unset optional texts are written as null, which fromMap reads back as unset.
    m["backgroundImagePath"] = toJson(backgroundImagePath);
    m["backgroundColor"] = backgroundColor;
    m["printerName"] = toJson(printerName);
    m["printSizeName"] = toJson(printSizeName);
    m["printMode"] = toJson(printMode);
    m["defaultPaid"] = defaultPaid;
    ordered_json list = ordered_json::array();
    for (const PassLayer &layer : layers)
        list.push_back(layer.toMap());
    m["layers"] = std::move(list);
    return m;
}

PhotoPassConfig PhotoPassConfig::copyWith(const Changes &ch) const {
    // As in fromMap, naming .layers skips building the default template.
    PhotoPassConfig c{.layers = {}};
    c.name = ch.name.value_or(name);
    c.description = ch.description.value_or(description);
    // The clear flag wins even when a new path is also given.
    c.backgroundImagePath = ch.clearBackgroundImage ? std::nullopt
                                                    : (ch.backgroundImagePath ? ch.backgroundImagePath : backgroundImagePath);
    c.backgroundColor = ch.backgroundColor.value_or(backgroundColor);
    // printerName has no clear flag: a nullopt change always keeps the current printer.
    c.printerName = ch.printerName ? ch.printerName : printerName;
    c.printSizeName = ch.clearPrintSizeName ? std::nullopt : (ch.printSizeName ? ch.printSizeName : printSizeName);
    c.printMode = ch.printMode.value_or(printMode);
    c.defaultPaid = ch.defaultPaid.value_or(defaultPaid);
    c.layers.reserve(layers.size());
    for (const PassLayer &layer : layers)
        c.layers.push_back(layer.clone());
    return c;
}

int PhotoPassConfig::variableQrCount() const {
    int count = 0;
    for (const PassLayer &layer : layers)
        if (layer.type == LayerType::qrGroup && layer.qrMode == QStringLiteral("variable"))
            ++count;
    return count;
}
