#include "ui/photopass/photo_pass_page_backend.h"

#include "controllers/print_controller.h"
#include "ui/photopass/pass_dialogs.h"

#include <QPointer>

namespace {
bool isSet(const std::optional<QString> &value) { return value && !value->isEmpty(); }

const PhotoPassConfig *designOf(const AppScope *scope) {
    const PrintController *print = scope ? scope->printController() : nullptr;
    return print ? &print->photoPassConfig.value() : nullptr;
}
} // namespace

void PhotoPassPageBackend::attach() {
    if (PrintController *print = scope()->printController())
        connect(&print->photoPassConfig, &ReactiveBase::changed, this, &PhotoPassPageBackend::designChanged);
    connect(&_sizeName, &PassSizeName::changed, this, &PhotoPassPageBackend::designChanged);
    _sizeName.follow(scope()->printController());
    emit designChanged();
}

QStringList PhotoPassPageBackend::summaryLines() const {
    const PhotoPassConfig *design = designOf(scope());
    if (!design)
        return {};
    QStringList lines;
    if (isSet(design->printerName))
        lines << QStringLiteral("Printer: ") + *design->printerName;
    if (isSet(design->printSizeName))
        lines << QStringLiteral("Size: ") + _sizeName.nameOr(*design->printSizeName);
    lines << QStringLiteral("Layers: %1").arg(design->layers.size());
    lines << QStringLiteral("Default: ") + (design->defaultPaid ? QStringLiteral("Paid") : QStringLiteral("Unpaid"));
    return lines;
}

bool PhotoPassPageBackend::hasPrinter() const {
    const PhotoPassConfig *design = designOf(scope());
    return design && isSet(design->printerName);
}

bool PhotoPassPageBackend::canPreprint() const {
    const PhotoPassConfig *design = designOf(scope());
    return design && isSet(design->printerName) && isSet(design->printSizeName);
}

QCoro::Task<void> PhotoPassPageBackend::showDesignEditor() {
    QPointer<PhotoPassPageBackend> self(this);
    if (!scope())
        co_return;
    // The designer stores a saved design itself; the page only draws again.
    auto editing = pass_dialogs::showPhotoPassDesignEditor(*scope()->dialogs());
    co_await std::move(editing);
    if (self)
        emit designChanged();
}

QCoro::Task<void> PhotoPassPageBackend::showPreprint() {
    if (!scope() || !canPreprint())
        co_return;
    auto showing = pass_dialogs::showPhotoPassPreprintDialog(*scope()->dialogs());
    co_await std::move(showing);
}
