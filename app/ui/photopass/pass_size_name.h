#pragma once

// The name ("4x6") of the pass design's size as its printer gives it, kept for the design
// the print controller holds now: the design stores the paper code, which tells an
// operator nothing. Asked again whenever the design's printer or size changes, and when
// the printer list changes while no name is known; an answer for an earlier design is
// dropped.
//
//   PassSizeName _size;
//   _size.follow(scope()->printController());
//   connect(&_size, &PassSizeName::changed, this, &Page::designChanged);
//   QString shown = _size.nameOr(code);

#include <QObject>
#include <QPointer>
#include <QString>

class PrintController;

class PassSizeName : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts asking for the current design, and again after each change of it.
    void follow(PrintController *print);
    // The name, or `fallback` (the code) while it is not known or the printer has none.
    QString nameOr(const QString &fallback) const { return _name.isEmpty() ? fallback : _name; }

    // "4x6 (normal)": the size's name with the design's print mode, as the pre-print summary
    // and the issue dialog name the size.
    static QString withMode(const QString &name, const QString &mode) {
        return QStringLiteral("%1 (%2)").arg(name, mode);
    }

signals:
    void changed();

private:
    // Asks the printer; `always` also when the design's printer and size are those asked
    // for last.
    void _load(bool always);

    QPointer<PrintController> _print;
    QString _asked; // the printer and size asked for last
    QString _name;
    int _request = 0;
};
