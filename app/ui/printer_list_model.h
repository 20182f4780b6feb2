#pragma once

// The print controller's printers as a list for QML, following every refresh and the
// selection. With connectedOnly it lists the printers that can print now (connected or
// printing), in the controller's order, as the printers list does. A row is selected when
// its name is the selected printer's; a selected printer that is not listed leaves every
// row unselected.

#include "models/printer.h"
#include "ui/list_model.h"

#include <QAbstractListModel>
#include <QPointer>

#include <vector>

#include <QtQml/qqmlregistration.h>

class PrintController;

class PrinterListModel : public VectorListModel<Printer> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists of printers come from the app scope")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
public:
    // The status line under each name: statusIcon (a Material icon name), statusIconSize,
    // statusText and statusError (drawn in red).
    enum Role { NameRole = Qt::UserRole + 1, DriverNameRole, StatusRole, SelectedRole, DefaultRole,
                StatusIconRole, StatusIconSizeRole, StatusTextRole, StatusErrorRole };

    PrinterListModel(PrintController &controller, bool connectedOnly, QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;

    bool hasSelection() const;
    QString selectedName() const;
    // Makes the listed printer of that name the selected one.
    Q_INVOKABLE void select(const QString &name);

signals:
    void countChanged();
    void selectionChanged();

protected:
    QVariant value(const Printer &printer, int role) const override;

private:
    void reload();

    QPointer<PrintController> _controller;
    bool _connectedOnly;
};
