#include "ui/printer_list_model.h"

#include "controllers/print_controller.h"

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
    const bool countChanges = rows.size() != _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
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
    default:
        return {};
    }
}

QHash<int, QByteArray> PrinterListModel::roleNames() const {
    return {{NameRole, "name"},
            {DriverNameRole, "driverName"},
            {StatusRole, "status"},
            {SelectedRole, "selected"},
            {DefaultRole, "isDefault"}};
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
