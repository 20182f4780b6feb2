#pragma once

// The Photo Pass page's backend: the summary of the current pass design, drawn again
// whenever the design changes, and the two ways on, the designer and the pre-print batch.
//
//   PhotoPassPageBackend { id: page; scope: root.scope }
//   Button { text: "Pre-Print"; enabled: page.canPreprint; onClicked: page.openPreprint() }

#include "ui/photopass/pass_size_name.h"
#include "ui/scope_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <QtQml/qqmlregistration.h>

class PhotoPassPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // "Printer: X" (when set), "Size: Y" (when set; the size's name as the printer gives it,
    // its paper code while that is not known), "Layers: n", "Default: Paid".
    Q_PROPERTY(QStringList summaryLines READ summaryLines NOTIFY designChanged)
    Q_PROPERTY(bool hasPrinter READ hasPrinter NOTIFY designChanged)
    Q_PROPERTY(bool canPreprint READ canPreprint NOTIFY designChanged)
public:
    static inline const QString kNoPrinterText =
        QStringLiteral("No printer selected. Open the Design Editor to configure.");

    explicit PhotoPassPageBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QStringList summaryLines() const;
    bool hasPrinter() const;
    bool canPreprint() const;

    Q_INVOKABLE void openDesignEditor() { showDesignEditor(); }
    Q_INVOKABLE void openPreprint() { showPreprint(); }
    QCoro::Task<void> showDesignEditor();
    QCoro::Task<void> showPreprint();

signals:
    void designChanged();

protected:
    void attach() override;

private:
    PassSizeName _sizeName;
};
