#pragma once

// The characters the margin editor's fields take: whole-number rows digits and "-",
// margins digits and ".", bleeds and offsets "-", digits and ".". Whether the text reads
// as a number is the editor's business; text that does not read changes nothing.
//
//   TextField { validator: MarginFieldValidator { kind: MarginFieldValidator.Margin } }

#include <QValidator>

#include <QtQml/qqmlregistration.h>

class MarginFieldValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
public:
    enum Kind { Pixels, Margin, Signed };
    Q_ENUM(Kind)

    explicit MarginFieldValidator(QObject *parent = nullptr) : QValidator(parent) {}

    Kind kind() const { return _kind; }
    void setKind(Kind kind);

    // Acceptable when every character is one the kind takes, else Invalid.
    State validate(QString &input, int &position) const override;
    static bool accepts(Kind kind, QChar c);

signals:
    void kindChanged();

private:
    Kind _kind = Margin;
};
