#include "ui/printer_list_model.h"

#include "controllers/print_controller.h"
#include "ui/printers/printer_config_rules.h"

PrinterListModel::PrinterListModel(PrintController &controller, bool connectedOnly, QObject *parent)
    : VectorListModel(parent), _controller(&controller), _connectedOnly(connectedOnly) {
    connect(&controller.printers, &ReactiveBase::changed, this, &PrinterListModel::reload);
    connect(&controller.selectedPrinter, &ReactiveBase::changed, this, [this] {
        if (!_rows.empty())
            emit dataChanged(index(0), index(int(_rows.size()) - 1), {SelectedRole});
        emit selectionChanged();
    });
    reload();
}

void PrinterListModel::reload() {
    std::vector<Printer> rows;
    if (_controller)
        for (const Printer &printer : _controller->printers.value())
            if (!_connectedOnly || printer.isConnected())
                rows.push_back(printer);
    // The poll lists the printers every few seconds: the same printers in the same order
    // keep their rows (a press on a row is not lost), only a changed one is redrawn.
    const bool countChanges = replaceRows(
        std::move(rows), [](const Printer &a, const Printer &b) { return a.name == b.name; },
        [](const Printer &a, const Printer &b) {
            return a.status == b.status && a.driverName == b.driverName && a.isDefault == b.isDefault;
        });
    if (countChanges)
        emit countChanged();
}

QVariant PrinterListModel::value(const Printer &printer, int role) const {
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return printer.name;
    case DriverNameRole:
        return printer.driverName.value_or(QString());
    case StatusRole:
        return printerStatusName(printer.status);
    case SelectedRole:
        return _controller && _controller->selectedPrinter.value() &&
               _controller->selectedPrinter.value()->name == printer.name;
    case DefaultRole:
        return printer.isDefault;
    case StatusIconRole:
        return printer_config::printerStatusLine(printer.status).icon;
    case StatusIconSizeRole:
        return printer_config::printerStatusLine(printer.status).iconSize;
    case StatusTextRole:
        return printer_config::printerStatusLine(printer.status).text;
    case StatusErrorRole:
        return printer_config::printerStatusLine(printer.status).isError;
    default:
        return {};
    }
}

QHash<int, QByteArray> PrinterListModel::roleNames() const {
    return {{NameRole, "name"},
            {DriverNameRole, "driverName"},
            {StatusRole, "status"},
            {SelectedRole, "selected"},
            {DefaultRole, "isDefault"},
            {StatusIconRole, "statusIcon"},
            {StatusIconSizeRole, "statusIconSize"},
            {StatusTextRole, "statusText"},
            {StatusErrorRole, "statusError"}};
}

bool PrinterListModel::hasSelection() const { return _controller && _controller->selectedPrinter.value().has_value(); }

QString PrinterListModel::selectedName() const {
    return hasSelection() ? _controller->selectedPrinter.value()->name : QString();
}

void PrinterListModel::select(const QString &name) {
    if (!_controller)
        return;
    for (const Printer &printer : _controller->printers.value()) {
        if (printer.name == name) {
            _controller->selectedPrinter.set(printer);
            return;
        }
    }
}
