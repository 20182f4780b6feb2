#pragma once

// The pool editor's state for one opening: the name field, the default flag, and the
// selected printers and sizes as insertion-ordered sets. A selection the dialog does not
// show (a printer gone from the station's list, a size outside the chips) stays selected
// and is saved again.
//
//   PoolConfigBackend { id: editor; scope: dialog.scope; arguments: dialog.dialogArguments }
//   Button { enabled: editor.canSave; onClicked: { const r = editor.save(); if (r) dialog.finish(r) } }

#include "ui/printer_list_model.h"
#include "ui/scope_backend.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <memory>

class PoolConfigBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY changed)
    // "Create Print Pool" / "Edit Print Pool".
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool isDefault READ isDefault WRITE setDefault NOTIFY changed)
    // Every printer of the station, connected or not, in the print controller's order.
    Q_PROPERTY(PrinterListModel *printers READ printers NOTIFY printersChanged)
    Q_PROPERTY(QStringList selectedPrinters READ selectedPrinters NOTIFY changed)
    Q_PROPERTY(QStringList sizeChoices READ sizeChoices CONSTANT)
    Q_PROPERTY(QStringList selectedSizes READ selectedSizes NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    explicit PoolConfigBackend(QObject *parent = nullptr);
    ~PoolConfigBackend() override;

    QVariantMap arguments() const { return _arguments; }
    void setArguments(const QVariantMap &arguments);
    QString title() const;
    QString name() const { return _name; }
    void setName(const QString &name);
    bool isDefault() const { return _isDefault; }
    void setDefault(bool on);
    PrinterListModel *printers() const { return _printers.get(); }
    QStringList selectedPrinters() const { return _selectedPrinters; }
    QStringList sizeChoices() const;
    QStringList selectedSizes() const { return _selectedSizes; }
    bool canSave() const;

    Q_INVOKABLE void setPrinterSelected(const QString &printerName, bool selected);
    Q_INVOKABLE void toggleSize(const QString &size);
    // The status word under a printer and its colour ({"text", "color"}).
    Q_INVOKABLE QVariantMap statusWord(const QString &statusName) const;
    // "Save": the result map, or null with the snack bar "Please enter a pool name" while
    // the name is empty (the dialog stays open).
    Q_INVOKABLE QVariant save();

signals:
    void changed();
    void printersChanged();

protected:
    void attach() override;

private:
    QVariantMap _arguments;
    bool _editing = false;
    QString _name;
    bool _isDefault = false;
    QStringList _selectedPrinters;
    QStringList _selectedSizes;
    std::unique_ptr<PrinterListModel> _printers;
};
