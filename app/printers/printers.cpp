#include "printers/printers.h"

#include <memory>

namespace {
std::unique_ptr<PrintersWindows> &holder() {
    static std::unique_ptr<PrintersWindows> printers;
    return printers;
}
} // namespace

QCoro::Task<void> Printers::initialize(Database &db, MethodChannelRegistry *registry) {
    holder() = std::make_unique<PrintersWindows>(db, registry);
    co_return;
}

PrintersWindows &Printers::instance() {
    if (!holder())
        throw AppError(QStringLiteral("Printers not initialized"));
    return *holder();
}

void Printers::reset() { holder().reset(); }
