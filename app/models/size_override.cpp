/*
 * Reads and writes the "<W>x<H>" text with an optional ":r" suffix; the suffix is cut off first,
 * then what remains is split at its single "x" into two positive ints.
 */
#include "models/size_override.h"

#include "models/model_json.h"

#include <limits>

namespace {
const QString kTurned = QStringLiteral(":r");
} // namespace

std::optional<SizeOverride> SizeOverride::parse(QStringView text) {
    SizeOverride size;
    if (asksTurn(text)) {
        text.chop(kTurned.size());
        size.turn = true;
    }
    const qsizetype x = text.indexOf(u'x');
    // A text with no "x", or with a second one, is refused: "12x3x4" gives none.
    if (x < 0 || text.indexOf(u'x', x + 1) >= 0)
        return std::nullopt;
    const auto whole = [](QStringView part) -> std::optional<int> {
        const std::optional<qint64> value = model_json::parseDecimalInt(part.toString());
        // Zero, negative values and values above the int range all give none, so "0x1800" is
        // refused.
        if (!value || *value <= 0 || *value > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*value);
    };
    const std::optional<int> w = whole(text.left(x));
    const std::optional<int> h = whole(text.mid(x + 1));
    if (!w || !h)
        return std::nullopt;
    size.width = *w;
    size.height = *h;
    return size;
}

bool SizeOverride::asksTurn(QStringView text) { return text.endsWith(kTurned); }

QString SizeOverride::text() const {
    return QString::number(width) + u'x' + QString::number(height) + (turn ? kTurned : QString());
}
