/*
 * Tests the photo pass design model (PassLayer, PhotoPassConfig, LayerType) and the QR settings
 * model (QrPlacement, QrConfig and the names of their enums). Most tests go through fromMap and
 * toMap: missing keys take defaults, values of the wrong JSON type raise ModelTypeError, and
 * dumped JSON text pins both key order and how numbers are written. Layer ids are version 4 UUID
 * strings made fresh for each new layer, and loading a design replaces empty or repeated ids. The
 * copyWith tests cover clear flags that win over a value given in the same call.
 */
#include "models/photo_pass_config.h"
#include "models/qr_config.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

// ordered_json keeps keys in insertion order, which the dumped strings compared below rely on.
ordered_json parse(const char *text) { return ordered_json::parse(text); }

// Accepts lowercase version 4 UUID text only: the third group starts with 4 and the fourth with 8,
// 9, a or b. The static regex is compiled once for all calls.
bool isUuid4(const QString &id) {
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return re.match(id).hasMatch();
}

// The id is random, so it is erased before dumping; the rest of the dump pins every default value
// and the order of the keys.
TEST(PassLayer, EmptyMapGivesVisibleTextLayerWithFreshId) {
    const PassLayer a = PassLayer::fromMap(ordered_json::object());
    const PassLayer b = PassLayer::fromMap(ordered_json::object());
    EXPECT_TRUE(isUuid4(a.id)) << a.id.toStdString();
    EXPECT_NE(a.id, b.id);
    ordered_json map = a.toMap();
    map.erase("id");
    EXPECT_EQ(map.dump(),
              R"({"type":"text","label":"","visible":true,"x":0.1,"y":0.1,"width":0.8,"height":0.1,"rotation":0.0,)"
              R"("cidX":0.2,"cidY":0.55,"cidWidth":0.6,"cidHeight":0.05,"cidRotation":0.0,"cidFontSize":0.04,)"
              R"("cidColor":4278190080,"cidFontFamily":"Arial","cidVisible":true,"text":"","fontSize":0.04,)"
              R"("color":4278190080,"fontFamily":"Arial","qrMode":"variable","qrErrorCorrection":"M"})");
}

// Integer JSON values such as x of 1 are accepted for real fields, and a null rotation falls back
// to its default of 0.
TEST(PassLayer, MapConversions) {
    const PassLayer layer = PassLayer::fromMap(parse(
        R"({"id":"L1","type":"image","x":1,"rotation":null,"color":16711680,"imagePath":"/p/a.png","staticUrl":"https://x"})"));
    EXPECT_EQ(layer.id, QStringLiteral("L1"));
    EXPECT_EQ(layer.x, 1.0);
    EXPECT_EQ(layer.rotation, 0.0);
    EXPECT_EQ(layer.color, 0xFF0000);
    const ordered_json map = layer.toMap();
    EXPECT_TRUE(map["x"].is_number_float()); // integers read as reals are written as reals
    EXPECT_EQ(map["imagePath"], "/p/a.png");
    EXPECT_EQ(map["staticUrl"], "https://x");
    // imagePath sits after fontFamily and staticUrl after qrMode, in field order.
    std::vector<std::string> keys;
    for (const auto &item : map.items())
        keys.push_back(item.key());
    // These indices hold only while the layer's fields keep their order, since optional keys are
    // written in field order among the others.
    EXPECT_EQ(keys[22], "imagePath");
    EXPECT_EQ(keys[24], "staticUrl");

    // Layer fields take no conversions: a numeric string for x, 1 for visible and a number for
    // label are each refused, unlike the string-to-number readings Photo allows.
    const char *bad[] = {
        R"({"color":4.5})",      // colours must be integers
        R"({"cidColor":"red"})",
        R"({"x":"0.1"})",
        R"({"visible":1})",
        R"({"label":7})",
    };
    for (const char *text : bad)
        EXPECT_THROW(PassLayer::fromMap(parse(text)), ModelTypeError) << text;
}

// Designated initializers leave the other fields at their defaults, including a fresh id and x of
// 0.1, which the last check relies on.
TEST(PassLayer, CloneIsDeepAndKeepsId) {
    PassLayer original{.type = LayerType::text, .label = QStringLiteral("Name"), .text = QStringLiteral("hi")};
    PassLayer copy = original.clone();
    EXPECT_EQ(copy.id, original.id);
    EXPECT_EQ(copy.toMap(), original.toMap());
    copy.text = QStringLiteral("changed");
    copy.x = 0.5;
    EXPECT_EQ(original.text, QStringLiteral("hi"));
    EXPECT_EQ(original.x, 0.1);
}

// An unknown type string is its own display name, as "sticker" shows.
TEST(LayerType, DisplayNames) {
    const std::pair<QString, QString> cases[] = {
        {"text", "Text"}, {"qr-group", "QR Code"}, {"shape", "Shape"}, {"image", "Image"},
        {"paid-badge", "Paid Badge"}, {"timestamp", "Timestamp"}, {"sticker", "sticker"}};
    for (const auto &[type, name] : cases)
        EXPECT_EQ(LayerType::displayName(type), name);
}

// The default design holds three layers: a title text, one qr-group layer that counts as variable,
// and a footer.
TEST(PhotoPassConfig, DefaultDesign) {
    const PhotoPassConfig design;
    ASSERT_EQ(design.layers.size(), 3u);
    EXPECT_EQ(design.layers[0].label, QStringLiteral("Title"));
    EXPECT_EQ(design.layers[0].text, QStringLiteral("PHOTO PASS"));
    EXPECT_EQ(design.layers[0].fontSize, 0.06);
    EXPECT_EQ(design.layers[1].type, LayerType::qrGroup);
    EXPECT_EQ(design.layers[1].cidY, 0.6);
    EXPECT_EQ(design.layers[2].label, QStringLiteral("Footer"));
    EXPECT_EQ(design.layers[2].color, 0xFFF57C00);
    EXPECT_EQ(design.variableQrCount(), 1);

    ordered_json map = design.toMap();
    map.erase("layers");
    EXPECT_EQ(map.dump(), R"({"name":"","description":"","backgroundImagePath":null,"backgroundColor":4294967295,)"
                          R"("printerName":null,"printSizeName":null,"printMode":"normal","defaultPaid":true})");
    // Two default designs never share layer ids.
    EXPECT_NE(PhotoPassConfig().layers[0].id, design.layers[0].id);
}

// A missing or null layers key gives the three default layers, while an explicit empty array keeps
// zero layers.
TEST(PhotoPassConfig, FromMapLayers) {
    EXPECT_EQ(PhotoPassConfig::fromMap(parse(R"({"name":"A"})")).layers.size(), 3u);
    EXPECT_EQ(PhotoPassConfig::fromMap(parse(R"({"layers":null})")).layers.size(), 3u);
    EXPECT_TRUE(PhotoPassConfig::fromMap(parse(R"({"layers":[]})")).layers.empty());

    const PhotoPassConfig design = PhotoPassConfig::fromMap(parse(
        R"({"name":"Gala","backgroundColor":255,"printerName":"DNP","printSizeName":"257","printMode":"strip",)"
        R"("defaultPaid":false,"layers":[{"id":"q1","type":"qr-group"},{"id":"q2","type":"qr-group","qrMode":"static"}]})"));
    EXPECT_EQ(design.name, QStringLiteral("Gala"));
    EXPECT_EQ(design.backgroundColor, 255);
    EXPECT_EQ(design.printerName, QStringLiteral("DNP"));
    EXPECT_EQ(design.printSizeName, QStringLiteral("257"));
    EXPECT_FALSE(design.defaultPaid);
    // q1 takes the default qrMode of variable and counts.
    EXPECT_EQ(design.variableQrCount(), 1); // the static one does not count
    // A loaded design written back and read again gives the same map.
    EXPECT_EQ(PhotoPassConfig::fromMap(design.toMap()).toMap(), design.toMap());

    // layers must be an array of objects, so an object or a number or string element is refused,
    // as are wrongly typed top-level fields.
    const char *bad[] = {
        R"({"layers":{}})", R"({"layers":[1]})", R"({"layers":["x"]})",
        R"({"backgroundColor":"white"})", R"({"defaultPaid":"yes"})", R"({"name":1})",
    };
    for (const char *text : bad)
        EXPECT_THROW(PhotoPassConfig::fromMap(parse(text)), ModelTypeError) << text;
}

// Here ids q1, q1, empty, t1, missing and t1 keep q1 at index 0 and t1 at index 3, and the other
// four layers get new ids, six distinct in all.
TEST(PhotoPassConfig, EmptyOrRepeatedLayerIdsGetFreshOnesWhenLoaded) {
    // The first holder of an id keeps it; a later one, or an empty id, gets a new one.
    const PhotoPassConfig design = PhotoPassConfig::fromMap(parse(
        R"({"layers":[{"id":"q1","type":"qr-group"},{"id":"q1","type":"qr-group"},{"id":"","type":"qr-group"},)"
        R"({"id":"t1","type":"text"},{"type":"text"},{"id":"t1","type":"text"}]})"));
    ASSERT_EQ(design.layers.size(), 6u);
    EXPECT_EQ(design.layers[0].id, QStringLiteral("q1"));
    EXPECT_EQ(design.layers[3].id, QStringLiteral("t1"));
    QSet<QString> ids;
    for (const PassLayer &layer : design.layers) {
        EXPECT_FALSE(layer.id.isEmpty());
        ids.insert(layer.id);
    }
    EXPECT_EQ(ids.size(), 6);
}

// copyWith takes a struct of optional overrides: a clear flag wins over a value in the same call,
// and a nullopt value means keep the current one, not clear it.
TEST(PhotoPassConfig, CopyWith) {
    PhotoPassConfig design{.backgroundImagePath = QStringLiteral("/bg.png"),
                           .printerName = QStringLiteral("DNP"),
                           .printSizeName = QStringLiteral("257")};
    const PhotoPassConfig cleared = design.copyWith({.clearPrintSizeName = true, .printSizeName = QStringLiteral("999")});
    EXPECT_EQ(cleared.printSizeName, std::nullopt);
    const PhotoPassConfig kept = design.copyWith({.backgroundImagePath = std::nullopt});
    EXPECT_EQ(kept.backgroundImagePath, QStringLiteral("/bg.png"));
    const PhotoPassConfig noBackground = design.copyWith({.backgroundImagePath = QStringLiteral("/x.png"), .clearBackgroundImage = true});
    EXPECT_EQ(noBackground.backgroundImagePath, std::nullopt);
    const PhotoPassConfig renamed = design.copyWith({.name = QStringLiteral("New"), .printerName = QStringLiteral("Other")});
    EXPECT_EQ(renamed.name, QStringLiteral("New"));
    EXPECT_EQ(renamed.printerName, QStringLiteral("Other"));
    EXPECT_EQ(renamed.printSizeName, QStringLiteral("257"));

    // The copy's layers are clones: same ids, separate objects.
    PhotoPassConfig copy = design.copyWith({});
    ASSERT_EQ(copy.layers.size(), design.layers.size());
    EXPECT_EQ(copy.layers[0].id, design.layers[0].id);
    copy.layers[0].text = QStringLiteral("edited");
    EXPECT_EQ(design.layers[0].text, QStringLiteral("PHOTO PASS"));
}

// x and y are written only when set, and sizeFraction given as the integer 1 is written back as
// 1.0.
TEST(QrPlacement, MapConversions) {
    EXPECT_EQ(QrPlacement().toMap().dump(), R"({"anchor":"bottomRight","sizeFraction":0.13,"marginFraction":0.03})");
    EXPECT_EQ(QrPlacement::fromMap(ordered_json::object()).toMap(), QrPlacement::defaults().toMap());

    const QrPlacement p = QrPlacement::fromMap(parse(R"({"anchor":"topLeft","sizeFraction":1,"x":0.5,"y":0})"));
    EXPECT_EQ(p.sizeFraction, 1.0);
    // Freeform needs both x and y; with only x the anchor still places it.
    EXPECT_TRUE(p.isFreeform());
    EXPECT_EQ(p.toMap().dump(), R"({"anchor":"topLeft","sizeFraction":1.0,"marginFraction":0.03,"x":0.5,"y":0.0})");

    const QrPlacement onlyX = QrPlacement::fromMap(parse(R"({"x":0.5})"));
    EXPECT_FALSE(onlyX.isFreeform()); // placed by its anchor
    // The lone x is still written, so a half-set position survives a round trip.
    EXPECT_EQ(onlyX.toMap().dump(), R"({"anchor":"bottomRight","sizeFraction":0.13,"marginFraction":0.03,"x":0.5})");

    for (const char *text : {R"({"anchor":1})", R"({"x":"0.5"})", R"({"sizeFraction":true})"})
        EXPECT_THROW(QrPlacement::fromMap(parse(text)), ModelTypeError) << text;
}

// copyWith keeps unnamed fields such as marginFraction, and an empty copyWith changes nothing;
// clearFreeform drops both coordinates but keeps the anchor.
TEST(QrPlacement, CopyWithAndClearFreeform) {
    QrPlacement p;
    p.marginFraction = 0.1;
    const QrPlacement moved = p.copyWith({.x = 0.2, .y = 0.3});
    EXPECT_EQ(moved.x, 0.2);
    EXPECT_EQ(moved.marginFraction, 0.1);
    EXPECT_EQ(moved.copyWith({}).toMap(), moved.toMap());
    const QrPlacement back = moved.clearFreeform();
    EXPECT_FALSE(back.x);
    EXPECT_FALSE(back.y);
    EXPECT_EQ(back.anchor, moved.anchor);
}

// Unknown link or mode names and a non-string mode fall back to the defaults instead of throwing;
// placement entries that are not objects are dropped, so "5x7":5 is skipped and two remain, and an
// array of placements gives none. Only a wrongly typed enabled throws.
TEST(QrConfig, FromMap) {
    struct Case { const char *json; QrLinkType link; QrMode mode; bool enabled; size_t placements; };
    const Case cases[] = {
        {R"({})", QrLinkType::photoUrl, QrMode::always, false, 0},
        {R"({"enabled":true,"linkType":"eventGallery","mode":"ask"})", QrLinkType::eventGallery, QrMode::ask, true, 0},
        {R"({"linkType":"nothing","mode":"never"})", QrLinkType::photoUrl, QrMode::always, false, 0},
        {R"({"mode":3})", QrLinkType::photoUrl, QrMode::always, false, 0},
        {R"({"placements":{"4x6":{"anchor":"topLeft"},"5x7":5,"6x8":{}}})", QrLinkType::photoUrl, QrMode::always, false, 2},
        {R"({"placements":[1,2]})", QrLinkType::photoUrl, QrMode::always, false, 0},
    };
    for (const Case &c : cases) {
        const QrConfig config = QrConfig::fromMap(parse(c.json));
        EXPECT_EQ(config.linkType, c.link) << c.json;
        EXPECT_EQ(config.mode, c.mode) << c.json;
        EXPECT_EQ(config.enabled, c.enabled) << c.json;
        EXPECT_EQ(config.placements.size(), c.placements) << c.json;
    }
    EXPECT_THROW(QrConfig::fromMap(parse(R"({"enabled":"yes"})")), ModelTypeError);
}

// Placements keep the input order, 6x4 before 4x6, and each is written with all its defaults
// filled in.
TEST(QrConfig, ToMapKeepsPlacementOrderAndRoundTrips) {
    const QrConfig config = QrConfig::fromMap(
        parse(R"({"placements":{"6x4":{"x":0.1,"y":0.2},"4x6":{"anchor":"topLeft"}},"mode":"ask","enabled":true})"));
    EXPECT_EQ(config.toMap().dump(),
              R"({"enabled":true,"linkType":"photoUrl","mode":"ask","placements":{"6x4":{"anchor":"bottomRight",)"
              R"("sizeFraction":0.13,"marginFraction":0.03,"x":0.1,"y":0.2},"4x6":{"anchor":"topLeft",)"
              R"("sizeFraction":0.13,"marginFraction":0.03}}})");
    EXPECT_EQ(QrConfig::fromMap(config.toMap()).toMap(), config.toMap());
    EXPECT_EQ(QrConfig::defaults().toMap().dump(),
              R"({"enabled":false,"linkType":"photoUrl","mode":"always","placements":{}})");
}

// placementKey gives whole inches as width x height: 101.6 x 152.4 mm is 4x6, 105 x 148 mm rounds
// to 4x6 as well, and 152 x 102 mm gives 6x4.
TEST(QrConfig, PlacementsBySizeInInches) {
    EXPECT_EQ(QrConfig::placementKey(101.6, 152.4), QStringLiteral("4x6"));
    EXPECT_EQ(QrConfig::placementKey(PrintSize(QStringLiteral("A6"), QStringLiteral("70"), 105, 148)), QStringLiteral("4x6"));
    EXPECT_EQ(QrConfig::placementKey(152, 102), QStringLiteral("6x4"));

    QrConfig config;
    QrPlacement topLeft;
    topLeft.anchor = QStringLiteral("topLeft");
    // placementsWith returns a new list with the key added or replaced and leaves config
    // unchanged, so the result is stored through copyWith.
    config = config.copyWith({.enabled = true, .placements = config.placementsWith(QStringLiteral("4x6"), topLeft)});
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.placementFor(QStringLiteral("4x6")).anchor, QStringLiteral("topLeft"));
    // A key with no entry gives the default placement.
    EXPECT_EQ(config.placementFor(QStringLiteral("5x7")).toMap(), QrPlacement::defaults().toMap());
    // A print looks under its own orientation's key first, then under the paper's.
    const PrintSize upright(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4);
    // With only the 4x6 entry stored, the print finds it whichever key is tried first.
    EXPECT_EQ(config.placementForPrint(upright, true).anchor, QStringLiteral("topLeft"));
    QrPlacement bottomLeft;
    bottomLeft.anchor = QStringLiteral("bottomLeft");
    const QrConfig both = config.copyWith({.placements = config.placementsWith(QStringLiteral("6x4"), bottomLeft)});
    EXPECT_EQ(both.placementForPrint(upright, true).anchor, QStringLiteral("bottomLeft"));
    // With both entries stored, the flag decides which key is tried first: true finds 6x4, false
    // finds 4x6.
    EXPECT_EQ(both.placementForPrint(upright, false).anchor, QStringLiteral("topLeft"));
    EXPECT_EQ(QrConfig().placementForPrint(upright, true).toMap(), QrPlacement::defaults().toMap());
    topLeft.sizeFraction = 0.2;
    // Setting a key that already has an entry replaces it in place instead of adding a second one.
    const QrPlacements replaced = config.placementsWith(QStringLiteral("4x6"), topLeft);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].second.sizeFraction, 0.2);
}

// Name lookup is case-sensitive, so "ASK" gives nullopt rather than ask.
TEST(QrEnums, NamesRoundTrip) {
    EXPECT_EQ(qrModeFromName(qrModeName(QrMode::ask)), QrMode::ask);
    EXPECT_EQ(qrLinkTypeFromName(qrLinkTypeName(QrLinkType::eventGallery)), QrLinkType::eventGallery);
    EXPECT_EQ(qrModeFromName(QStringLiteral("ASK")), std::nullopt);
}

} // namespace
