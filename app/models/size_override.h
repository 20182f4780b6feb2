#pragma once

// One photo size override as an event stores it: "<W>x<H>", optionally followed by ":r"
// (turn the photo a quarter before matching). The photo controller's format check, the
// print road's spoofing and the override dialogs all read and write it through this type.

#include <QString>
#include <QStringView>

#include <optional>

struct SizeOverride {
    int width = 0;
    int height = 0;
    bool turn = false;

    // "1200x1800", "1200x1800:r": exactly two whole numbers above 0 around one "x" (blanks
    // around a number and a leading "+" are read as the tree's integer reader reads them,
    // leading zeros say nothing); anything else, or a number past the largest int, is none.
    static std::optional<SizeOverride> parse(QStringView text);
    // "<W>x<H>" and ":r" when turned, numbers without leading zeros.
    QString text() const;
    // Whether the text ends in ":r": the print road turns the photo for it even when the
    // size before it cannot be read.
    static bool asksTurn(QStringView text);

    bool operator==(const SizeOverride &) const = default;
};
