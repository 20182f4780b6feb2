#pragma once

// The margin editor's rules in plain C++: the margins being edited, the eleven field
// texts, the three links and every button, so tests reach them without a window.
//
// Two copies of the margins: `margins()` is what "Apply" returns and takes typing in a
// margin field at once; `drawn()` is what the window showed at its last redraw, which the
// preview, the drag bands and the minus/plus buttons start from. Every stored edit
// (updateMargins) makes them equal again and rewrites the field texts.

#include "models/margin_config.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class MarginEditorModel {
public:
    // The eleven fields, in the order of their texts.
    enum Field { scale, x, y, top, bottom, left, right, bleedHorizontal, bleedVertical, offsetX, offsetY };
    static constexpr int kFieldCount = 11;

    explicit MarginEditorModel(const MarginConfig &initial = {});

    const MarginConfig &margins() const { return _margins; }
    const MarginConfig &drawn() const { return _drawn; }
    const QString &text(Field field) const { return _texts[field]; }
    QStringList texts() const;

    bool linkLeftRight = true;
    bool linkTopBottom = true;
    bool linkBleed = true;

    // Stores an edit: both copies become `next`, with any set offset limited to what its
    // bleeds allow (0 without a bleed), and every field is rewritten from it, except the
    // field being typed in (`typing`) while its text still reads as the stored value, so
    // "1." or "1.50" stay as typed.
    void updateMargins(const MarginConfig &next, std::optional<Field> typing = std::nullopt);

    // A field's text changed by typing, or was submitted (Enter).
    void type(Field field, const QString &text);
    void submit(Field field, const QString &text);
    // Minus (-1) and plus (+1): pixel rows by 1, millimetre rows by 0.1, from what was drawn.
    void step(Field field, int direction);
    bool canStep(Field field) const;

    void center();
    void resetAll();
    void bleedPreset(double horizontal, double vertical);
    void dnpPreset() { bleedPreset(2.0, 1.7); }
    void bleedOff() { bleedPreset(0.0, 0.0); }

    // How far an offset may go now (from the stored bleeds).
    double _getMaxOffset() const;
    // "Position Offset" is shown: a bleed is set and not 0 (as drawn).
    bool showsOffsets() const;
    // A margin in printer pixels at the resolution across it (top/bottom: vertical).
    int marginPixels(Field field, int dpiHorizontal, int dpiVertical) const;

    // Texts the fields accept: whole numbers, decimals (margins), signed decimals. Pixel
    // rows hold what they read to -10000...10000.
    static std::optional<int> readWholeNumber(const QString &text);
    static std::optional<double> readNumber(const QString &text);
    static QString _formatMm(const std::optional<double> &value);
    static QString formatPixels(const std::optional<int> &value);

private:
    static bool isPixelField(Field field) { return field <= y; }
    static bool isMarginField(Field field) { return field >= top && field <= right; }
    static bool isBleedField(Field field) { return field == bleedHorizontal || field == bleedVertical; }
    static std::optional<Field> marginPartner(Field field);
    bool linkedMargin(Field field) const;
    static std::optional<double> mmValue(const MarginConfig &config, Field field);
    static MarginConfig withMm(const MarginConfig &config, Field field, double value);
    static MarginConfig withPixels(const MarginConfig &config, Field field, int value);
    void _storeMargin(Field field, double value);
    void _storeBleed(Field field, double value, std::optional<Field> typing);
    void _rewrite(std::optional<Field> typing);

    MarginConfig _margins;
    MarginConfig _drawn;
    std::array<QString, kFieldCount> _texts;
};
