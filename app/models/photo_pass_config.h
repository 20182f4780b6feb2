#pragma once

#include "models/model_json.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Layer type texts of a photo pass design, with the names the designer shows.
struct LayerType {
    static inline const QString text = QStringLiteral("text");
    static inline const QString qrGroup = QStringLiteral("qr-group");
    static inline const QString shape = QStringLiteral("shape");
    static inline const QString image = QStringLiteral("image");
    static inline const QString paidBadge = QStringLiteral("paid-badge");
    static inline const QString timestamp = QStringLiteral("timestamp");
    // "QR Code" for "qr-group" and so on; any other text is shown as it is.
    static QString displayName(const QString &type);
};

QString newLayerId(); // random version-4 UUID, 36 characters

// The host name printed in the default design's footer: the photo share site.
inline constexpr char kShareSiteHost[] = "share.quillon.app";

// One layer of a photo pass design. Positions and sizes are fractions of the pass page
// (x and widths of its width, y, heights and font sizes of its height), angles radians,
// colours 32-bit ARGB. Mutable: the designer edits layers in place. Build one with
// designated initializers; every field has the default a stored map falls back to.
struct PassLayer {
    QString id = newLayerId();
    QString type = LayerType::text;
    QString label{};
    bool visible = true;
    double x = 0.1;
    double y = 0.1;
    double width = 0.8;
    double height = 0.1;
    double rotation = 0;
    double cidX = 0.2;
    double cidY = 0.55;
    double cidWidth = 0.6;
    double cidHeight = 0.05;
    double cidRotation = 0;
    double cidFontSize = 0.04;
    qint64 cidColor = 0xFF000000;
    QString cidFontFamily = QStringLiteral("Arial");
    bool cidVisible = true;
    QString text{};
    double fontSize = 0.04;
    qint64 color = 0xFF000000;
    QString fontFamily = QStringLiteral("Arial");
    std::optional<QString> imagePath{};
    QString qrMode = QStringLiteral("variable");
    std::optional<QString> staticUrl{};
    QString qrErrorCorrection = QStringLiteral("M");

    // Missing or null keys take the defaults; numbers may be integers or reals; colours
    // must be integers; anything else raises ModelTypeError.
    static PassLayer fromMap(const ordered_json &map);
    // Every field in order; "imagePath" and "staticUrl" only when set.
    ordered_json toMap() const;
    // Deep copy through the map form; keeps the id.
    PassLayer clone() const { return fromMap(toMap()); }
};

// One photo pass design: page background, printer, the code of the page's print size,
// mode, paid default and the layers drawn in list order.
struct PhotoPassConfig {
    QString name{};
    QString description{};
    std::optional<QString> backgroundImagePath{};
    qint64 backgroundColor = 0xFFFFFFFF;
    std::optional<QString> printerName{};
    std::optional<QString> printSizeName{}; // the size's code, not its name
    QString printMode = QStringLiteral("normal");
    bool defaultPaid = true;
    std::vector<PassLayer> layers = defaultTemplate();

    // Title, a variable QR group and the share-site footer.
    static std::vector<PassLayer> defaultTemplate();

    // "layers" absent gives the default template, [] gives no layers.
    static PhotoPassConfig fromMap(const ordered_json &map);
    ordered_json toMap() const;

    // copyWith arguments: left out (nullopt) keeps; the clear flags empty their field.
    struct Changes {
        std::optional<qint64> backgroundColor{};
        std::optional<QString> backgroundImagePath{};
        bool clearBackgroundImage = false;
        bool clearPrintSizeName = false;
        std::optional<bool> defaultPaid{};
        std::optional<QString> description{};
        std::optional<QString> name{};
        std::optional<QString> printMode{};
        std::optional<QString> printSizeName{};
        std::optional<QString> printerName{};
    };
    // The copy always gets clones of the layers, so the two designs share none.
    PhotoPassConfig copyWith(const Changes &changes) const;

    // Layers of type "qr-group" in "variable" QR mode.
    int variableQrCount() const;
};
