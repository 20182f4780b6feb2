#pragma once

#include "models/model_json.h"
#include "models/print_size.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// When the QR overlay goes on a print: always, or asked on each manual print.
enum class QrMode { always, ask };
QString qrModeName(QrMode mode);
std::optional<QrMode> qrModeFromName(const QString &name);

// What the QR code links to.
enum class QrLinkType { photoUrl, eventGallery };
QString qrLinkTypeName(QrLinkType type);
std::optional<QrLinkType> qrLinkTypeFromName(const QString &name);

// Where the QR code sits on prints of one size: a corner anchor with size and margin as
// fractions of the shorter side, or a free position when both x and y are set.
class QrPlacement {
public:
    QString anchor = QStringLiteral("bottomRight");
    double sizeFraction = 0.13;
    double marginFraction = 0.03;
    std::optional<double> x{};
    std::optional<double> y{};

    bool isFreeform() const { return x.has_value() && y.has_value(); }

    static QrPlacement fromMap(const ordered_json &map);
    // "anchor", "sizeFraction", "marginFraction", then "x"/"y" only when set.
    ordered_json toMap() const;

    struct Changes {
        std::optional<QString> anchor{};
        std::optional<double> sizeFraction{};
        std::optional<double> x{};
        std::optional<double> y{};
    };
    // Left out keeps; marginFraction is always kept.
    QrPlacement copyWith(const Changes &changes) const;
    // Back to the corner anchor: x and y dropped.
    QrPlacement clearFreeform() const;

    // The placement with every default, used for sizes that have none stored.
    static const QrPlacement &defaults();
};

// Where the top-left corner of a QR square of side `side` stands on a print `width` x
// `height` with `margin` between the square and an anchored corner's edges: a free position
// (x * width, y * height) kept on the print, else the anchored corner. Prints (in pixels)
// and the placement editor's preview (in its own units) use this one rule, so the preview
// shows the code where the print puts it.
struct QrSquareOrigin {
    double x = 0;
    double y = 0;
};
QrSquareOrigin qrSquareTopLeft(double width, double height, double side, double margin, const QString &anchor,
                               std::optional<double> freeX, std::optional<double> freeY);

// Placements keyed by size ("4x6"), in the order they were stored.
using QrPlacements = std::vector<std::pair<QString, QrPlacement>>;

// The QR-on-prints settings.
class QrConfig {
public:
    bool enabled = false;
    QrLinkType linkType = QrLinkType::photoUrl;
    QrMode mode = QrMode::always;
    QrPlacements placements{};

    static const QrConfig &defaults();

    // The placements key of a size: width and height in whole inches joined by "x".
    static QString placementKey(double widthMm, double heightMm);
    static QString placementKey(const PrintSize &size) { return placementKey(size.widthMm(), size.heightMm()); }
    // The stored placement for `key`, or the default placement.
    const QrPlacement &placementFor(const QString &key) const;
    // The placement of a print: the one stored under the key of the print as composed
    // (its picture's own orientation: a landscape print on upright 4x6 paper is "6x4"),
    // else the one under the paper's key, else the default. Printer drivers list paper
    // upright, so the paper's key alone would never find a landscape placement.
    const QrPlacement &placementForPrint(const PrintSize &paper, bool landscape) const;
    // `placements` with `key` set to `placement` (replaced in place, or appended).
    QrPlacements placementsWith(const QString &key, const QrPlacement &placement) const;

    // Entries of "placements" whose value is not a map are skipped; unknown names of
    // "linkType"/"mode" give the defaults; "enabled" must be a bool.
    static QrConfig fromMap(const ordered_json &map);
    ordered_json toMap() const;

    struct Changes {
        std::optional<bool> enabled{};
        std::optional<QrLinkType> linkType{};
        std::optional<QrMode> mode{};
        std::optional<QrPlacements> placements{};
    };
    QrConfig copyWith(const Changes &changes) const;
};
