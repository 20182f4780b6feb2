#include "ui/printers/margin_field_validator.h"

void MarginFieldValidator::setKind(Kind kind) {
    if (_kind == kind)
        return;
    _kind = kind;
    emit kindChanged();
    emit changed();
}

bool MarginFieldValidator::accepts(Kind kind, QChar c) {
    if (c.isDigit() && c.unicode() < 128)
        return true;
    switch (kind) {
    case Pixels: return c == QLatin1Char('-');
    case Margin: return c == QLatin1Char('.');
    case Signed: return c == QLatin1Char('-') || c == QLatin1Char('.');
    }
    return false;
}

QValidator::State MarginFieldValidator::validate(QString &input, int &) const {
    for (const QChar c : input)
        if (!accepts(_kind, c))
            return Invalid;
    return Acceptable;
}
