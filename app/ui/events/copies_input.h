#pragma once

// The copies prompt's rule for QML: what "Print" does with the field's text.
//   const entry = CopiesInput.read(field.text)
//   if (!entry.keepOpen) dialog.finish(entry.answer)

#include <QObject>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

class CopiesInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit CopiesInput(QObject *parent = nullptr) : QObject(parent) {}
    // {"keepOpen": bool, "answer": the number, or null, "error": what the prompt says under
    // the field, or ""}.
    Q_INVOKABLE QVariantMap read(const QString &text) const;
    static QString tooManyText();
};
