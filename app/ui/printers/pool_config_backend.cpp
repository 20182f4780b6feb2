#include "ui/printers/pool_config_backend.h"

#include "controllers/print_controller.h"
#include "ui/notice_center.h"
#include "ui/printer_list_model.h"
#include "ui/printers/pool_rules.h"

PoolConfigBackend::PoolConfigBackend(QObject *parent) : ScopeBackend(parent) {}

PoolConfigBackend::~PoolConfigBackend() = default;

void PoolConfigBackend::setArguments(const QVariantMap &arguments) {
    _arguments = arguments;
    const QVariant pool = arguments.value(QStringLiteral("pool"));
    const std::optional<pool_rules::PoolEdit> existing = pool_rules::PoolEdit::fromVariant(pool);
    _editing = existing.has_value();
    _name = existing ? existing->name : QString();
    _isDefault = existing && existing->isDefault;
    _selectedPrinters.clear();
    _selectedSizes.clear();
    if (existing) {
        // Sets: a name listed twice by another writer is selected once.
        for (const QString &printer : existing->printers)
            if (!_selectedPrinters.contains(printer))
                _selectedPrinters << printer;
        for (const QString &size : existing->sizes)
            if (!_selectedSizes.contains(size))
                _selectedSizes << size;
    }
    emit changed();
}

void PoolConfigBackend::attach() {
    if (PrintController *print = scope()->printController()) {
        _printers = std::make_unique<PrinterListModel>(*print, false);
        emit printersChanged();
    }
}

QString PoolConfigBackend::title() const {
    return _editing ? QStringLiteral("Edit Print Pool") : QStringLiteral("Create Print Pool");
}

void PoolConfigBackend::setName(const QString &name) {
    if (_name == name)
        return;
    _name = name;
    emit changed();
}

void PoolConfigBackend::setDefault(bool on) {
    if (_isDefault == on)
        return;
    _isDefault = on;
    emit changed();
}

QStringList PoolConfigBackend::sizeChoices() const { return pool_rules::sizeChoices(); }

bool PoolConfigBackend::canSave() const { return pool_rules::canSave(_name, _selectedPrinters, _selectedSizes); }

void PoolConfigBackend::setPrinterSelected(const QString &printerName, bool selected) {
    if (selected == _selectedPrinters.contains(printerName))
        return;
    if (selected)
        _selectedPrinters << printerName;
    else
        _selectedPrinters.removeAll(printerName);
    emit changed();
}

void PoolConfigBackend::toggleSize(const QString &size) {
    if (_selectedSizes.contains(size))
        _selectedSizes.removeAll(size);
    else
        _selectedSizes << size;
    emit changed();
}

QVariantMap PoolConfigBackend::statusWord(const QString &statusName) const {
    PrinterStatus status = PrinterStatus::disconnected;
    for (PrinterStatus candidate :
         {PrinterStatus::connected, PrinterStatus::disconnected, PrinterStatus::printing, PrinterStatus::error})
        if (printerStatusName(candidate) == statusName)
            status = candidate;
    const pool_rules::StatusWord word = pool_rules::statusWord(status);
    return {{QStringLiteral("text"), word.text}, {QStringLiteral("color"), word.colour}};
}

QVariant PoolConfigBackend::save() {
    if (_name.trimmed().isEmpty()) {
        if (scope())
            scope()->notices()->showSnackBar(QStringLiteral("Please enter a pool name"));
        return {};
    }
    pool_rules::PoolEdit edit;
    edit.name = _name.trimmed();
    edit.printers = _selectedPrinters;
    edit.sizes = _selectedSizes;
    edit.isDefault = _isDefault;
    return edit.toVariant();
}
