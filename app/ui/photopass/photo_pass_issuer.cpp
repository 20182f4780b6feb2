#include "ui/photopass/photo_pass_issuer.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "providers.h"
#include "ui/events/event_dialogs.h"
#include "ui/photopass/pass_size_name.h"
#include "ui/photopass/photo_pass_road.h"

namespace {
QString eventcodeOf(const QVariantMap &event) { return event.value(QStringLiteral("eventcode")).toString(); }

PhotoController *photosOf(AppScope *scope) {
    return scope ? qobject_cast<PhotoController *>(scope->photoController()) : nullptr;
}
} // namespace

PhotoPassIssuer::PhotoPassIssuer(QPointer<AppScope> scope, std::function<bool()> shown)
    : _scope(std::move(scope)), _isShown(std::move(shown)) {}

QString PhotoPassIssuer::sentText(int sent, const QString &printerName) {
    return QStringLiteral("%1 %2 sent to %3")
        .arg(sent)
        .arg(sent == 1 ? QStringLiteral("Photo Pass") : QStringLiteral("Photo Passes"), printerName);
}

void PhotoPassIssuer::_notify(const QString &text) const {
    if (_shown())
        _scope->notices()->showSnackBar(text);
}

QCoro::Task<void> PhotoPassIssuer::showPhotoPassDialog(QVariantMap event) const {
    return _showPhotoPassDialog(*this, std::move(event));
}

QCoro::Task<void> PhotoPassIssuer::printPhotoPass(int copies, QVariantMap event, bool isPaid) const {
    return _printPhotoPass(*this, copies, std::move(event), isPaid);
}

QCoro::Task<void> PhotoPassIssuer::_showPhotoPassDialog(PhotoPassIssuer issuer, QVariantMap event) {
    AppScope *scope = issuer._scope;
    PrintController *print = scope ? scope->printController() : nullptr;
    PhotoController *photos = photosOf(scope);
    if (!print || !photos)
        co_return;
    const PhotoPassConfig design = print->photoPassConfig.value();
    if (!design.printerName || design.printerName->isEmpty() || !design.printSizeName ||
        design.printSizeName->isEmpty()) {
        issuer._notify(notConfiguredText);
        co_return;
    }

    // The event's own choice wins over the design's default.
    bool isPaid = design.defaultPaid;
    try {
        const std::optional<nlohmann::ordered_json> overrides = photos->getPhotoPassOverrides(eventcodeOf(event));
        if (overrides && overrides->is_object() && overrides->contains("isPaid") && (*overrides)["isPaid"].is_boolean())
            isPaid = (*overrides)["isPaid"].get<bool>();
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("view_screen@_showPhotoPassDialog"), QStringLiteral("Could not read the pass overrides"),
                    error);
    }
    // The size as the Photo Pass page and the pre-print summary name it, not its code.
    auto naming = PhotoPassRoad::sizeName(*print, design);
    const QString sizeName = co_await std::move(naming);
    scope = issuer._scope;
    if (!scope || !issuer._shown())
        co_return;

    event_dialogs::PhotoPassRequest request;
    request.isPaid = isPaid;
    request.printerName = *design.printerName;
    request.sizeLine = QStringLiteral("Size: ") + PassSizeName::withMode(sizeName, design.printMode);
    auto asking = event_dialogs::showIssuePhotoPassDialog(*scope->dialogs(), request);
    const std::optional<event_dialogs::PhotoPassChoice> choice = co_await std::move(asking);
    if (!choice || !issuer._shown())
        co_return;
    auto printing = _printPhotoPass(issuer, choice->copies, event, choice->isPaid);
    co_await std::move(printing);
}

QCoro::Task<void> PhotoPassIssuer::_printPhotoPass(PhotoPassIssuer issuer, int copies, QVariantMap event,
                                                   bool isPaid) {
    AppScope *scope = issuer._scope;
    PrintController *print = scope ? scope->printController() : nullptr;
    PhotoController *photos = photosOf(scope);
    if (!print || !photos)
        co_return;
    const QString eventcode = eventcodeOf(event);
    const PhotoPassConfig design = print->photoPassConfig.value();

    std::optional<PhotoPassRoad> settled;
    try {
        auto settling = PhotoPassRoad::settle(*print, design);
        PhotoPassRoad::Setup setup = co_await std::move(settling);
        if (!setup.road) {
            issuer._notify(setup.notice.isEmpty() ? notConfiguredText : setup.notice);
            co_return;
        }
        settled = std::move(setup.road);
        photos = photosOf(issuer._scope);
        if (!photos)
            co_return;
        settled->useEvent(*photos, eventcode, isPaid);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("view_screen@_printPhotoPass"), QStringLiteral("Photo pass issue failed"), error);
        issuer._notify(QStringLiteral("Print error: ") + failureText(error));
        co_return;
    }

    PhotoPassRoad road = std::move(*settled);
    const QString printerName = road.printer().name;
    bool recorded = true;
    try {
        std::function<bool()> always;
        std::function<void(const PhotoPassRoad::PassResult &)> onPass = [issuer](const PhotoPassRoad::PassResult &pass) {
            if (pass.end == PhotoPassRoad::PassEnd::printFailed)
                issuer._notify(QStringLiteral("Print error: ") + pass.error);
        };
        auto running = road.run(copies, always, onPass);
        co_await std::move(running);
    } catch (const std::exception &error) {
        // The codes of this pass could not be recorded: nothing more prints.
        devLogError(QStringLiteral("view_screen@_printPhotoPass"), QStringLiteral("Could not record pass codes"), error);
        issuer._notify(QStringLiteral("Print error: ") + failureText(error));
        recorded = false;
    }
    // The closing count, also after a failure when passes were already handled.
    if (recorded || road.handled() > 0)
        issuer._notify(sentText(road.sent(), printerName));
}
