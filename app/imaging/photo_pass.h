#pragma once

// Photo passes: printed cards whose QR codes lead a guest to their photos on the share
// site. `PhotoPass` draws fresh pass codes for a design and renders one pass to a PNG file
// in the temporary folder. `renderQrCode` also serves the print overlay.

#include "models/photo_pass_config.h"
#include "models/print_size.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>
#include <vector>

// A square QR image of size x size pixels with a one-module quiet zone. The level is
// "L", "Q" or "H"; anything else (also "M") means M. Throws std::runtime_error when the
// text cannot be encoded (empty or too long) or the size is not positive.
QImage renderQrCode(const QString &text, int size, const QString &errorCorrection);

// The codes of one variable QR layer on one pass.
struct QrGroupData {
    QString code;  // 6 of A-Z0-9
    QString token; // 16 of A-Za-z0-9
    bool operator==(const QrGroupData &) const = default;
};

// Layer id -> codes, in the order of the design's layers.
using PhotoPassGroupData = std::vector<std::pair<QString, QrGroupData>>;

// The worker's input.
struct PhotoPassParams {
    int width = 0;
    int height = 0;
    PhotoPassConfig design;
    QString eventCode;
    bool isPaid = false;
    PhotoPassGroupData groupData;
    QDateTime printedAt; // local time for "timestamp" layers
    // Pictures of the design (background, image layers) are read only from inside this
    // folder, the photo pass folder; a path elsewhere is refused with a log line.
    QString pictureFolder;
};

namespace photo_pass {
inline constexpr int kCodeLength = 6;
inline constexpr int kTokenLength = 16;
inline constexpr int kMaxDraws = 100;
// The QR text of a variable layer: the share site's page of this pass.
QString passLink(const QString &eventCode, const QrGroupData &data, bool isPaid);
// "MM/dd/yyyy h:mm AM": the text of a "timestamp" layer.
QString timestampText(const QDateTime &localTime);
// Renders the pass to PNG bytes (worker body). Throws on a canvas below 40 pixels high.
QByteArray render(const PhotoPassParams &params);
} // namespace photo_pass

class PhotoPass {
public:
    // One fresh code and token per variable QR layer (visible or not), unique within the
    // call and against `existing`. Does not change `existing`.
    static PhotoPassGroupData generateGroupData(const PhotoPassConfig &design, const QSet<QString> &existing);

    // Renders the pass at widthMm / 25.4 x dpi pixels in a background worker and writes
    // "photo-pass-<first code or pass>-<epoch ms>-<unique>.png" to the temporary folder.
    // Pictures come only from the photo pass folder. Any failure is logged and gives no
    // file.
    static QCoro::Task<std::optional<QString>> generate(PhotoPassConfig design, std::pair<double, double> dpi,
                                                        QString eventCode, bool isPaid, const PrintSize &size,
                                                        PhotoPassGroupData groupData);
};
