#include "ui/photopass/pass_size_name.h"

#include "controllers/print_controller.h"
#include "ui/photopass/photo_pass_road.h"

void PassSizeName::follow(PrintController *print) {
    _print = print;
    if (!print)
        return;
    connect(&print->photoPassConfig, &ReactiveBase::changed, this, [this] { _load(false); });
    // A printer that was not listed yet may name the size once it is.
    connect(&print->printers, &ReactiveBase::changed, this, [this] {
        if (_name.isEmpty())
            _load(true);
    });
    _load(true);
}

void PassSizeName::_load(bool always) {
    if (!_print)
        return;
    const PhotoPassConfig &design = _print->photoPassConfig.value();
    const QString asked = design.printerName.value_or(QString()) + QLatin1Char('\n') + design.printSizeName.value_or(QString());
    if (!always && asked == _asked)
        return;
    _asked = asked;
    _name.clear();
    const int request = ++_request;
    emit changed();
    [](QPointer<PassSizeName> self, QPointer<PrintController> print, int request) -> QCoro::Task<void> {
        const PhotoPassConfig design = print->photoPassConfig.value();
        auto naming = PhotoPassRoad::sizeName(*print, design);
        const QString name = co_await std::move(naming);
        if (!self || request != self->_request)
            co_return;
        // The code itself is no name: it is shown as it is, and asked for again later.
        self->_name = name == design.printSizeName ? QString() : name;
        emit self->changed();
    }(this, _print, request);
}
