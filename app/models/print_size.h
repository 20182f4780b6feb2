#pragma once

#include "models/model_json.h"

#include <QString>

#include <array>
#include <optional>

// Ordinary prints and photo strips (a strip goes twice onto one page). Declaration
// order matters: the per-mode size lists iterate it.
enum class PrintMode { normal, strip };
inline constexpr std::array<PrintMode, 2> kPrintModes{PrintMode::normal, PrintMode::strip};
QString printModeName(PrintMode mode);
std::optional<PrintMode> printModeFromName(const QString &name);

// Declared portrait first so that landscape travels as 1 on the printing channel.
enum class PrintOrientation { portrait, landscape };
QString printOrientationName(PrintOrientation orientation);
// The number the printing channel carries: the value's position in the declaration.
inline int printOrientationIndex(PrintOrientation orientation) { return static_cast<int>(orientation); }

// One paper size a printer driver offers. Sizes are stored and found again by `code`
// and shown by `name`; on purpose there is no value equality.
class PrintSize {
public:
    PrintSize(QString name, QString code, double widthMm, double heightMm)
        : _name(std::move(name)), _code(std::move(code)), _widthMm(widthMm), _heightMm(heightMm) {}

    // From one reply map of the printing channel's "supportedSizes": "name" a text,
    // "code" any value (held as its text), "widthMm"/"heightMm" reals.
    static PrintSize fromMap(const ordered_json &map);

    const QString &name() const { return _name; }
    const QString &code() const { return _code; }
    double widthMm() const { return _widthMm; }
    double heightMm() const { return _heightMm; }

    const QString &displayName() const { return _name; }
    double width() const { return _widthMm; }
    double height() const { return _heightMm; }
    // A square size counts as landscape.
    PrintOrientation orientation() const;

    bool operator==(const PrintSize &) const = delete;

private:
    QString _name;
    QString _code;
    double _widthMm;
    double _heightMm;
};
