#include "ui/shell/shell_backend.h"

#include "controllers/print_controller.h"
#include "ui/events/event_photos_backend.h"
#include "ui/thumbnail_provider.h"

#include <QQmlEngine>

void ShellBackend::attach() {
    AppScope *scope = this->scope();
    // The print controller's notices while the shell exists; they stop with it.
    QPointer<NoticeCenter> notices(scope->notices());
    connect(scope->printController(), &PrintController::onMessage, this,
            [notices](const QString &message, bool isError) {
                if (notices)
                    notices->showPrintNotice(message, isError);
            });
    _askForPrinter = !scope->printController()->selectedPrinter.value().has_value();

    NavigationController *navigation = scope->navigationController();
    connect(navigation, &NavigationController::destinationChanged, this, &ShellBackend::_updatePage);
    connect(navigation, &NavigationController::subItemChanged, this, &ShellBackend::_updatePage);
    connect(navigation, &NavigationController::currentEventChanged, this, &ShellBackend::_updatePage);
    _updatePage();
}

ShellBackend::Page ShellBackend::pageFor(const QString &destination, const QString &subItem, const QVariantMap &event) {
    static const QHash<QString, QString> pages{{nav::printers, QStringLiteral("PrintersDestination")},
                                               {nav::devices, QStringLiteral("DevicesDestination")},
                                               {nav::kiosk, QStringLiteral("KioskDestination")},
                                               {nav::photoPass, QStringLiteral("PhotoPassDestination")},
                                               {nav::webServer, QStringLiteral("WebServerDestination")},
                                               {nav::setupHealth, QStringLiteral("SetupHealthDestination")},
                                               {nav::settings, QStringLiteral("SettingsDestination")}};
    if (destination == nav::events && !event.isEmpty()) {
        const QString code = NavigationController::eventCode(event);
        if (subItem == nav::eventSettings)
            return {QStringLiteral("EventSettingsDestination"), code + QStringLiteral("-settings-dest"), true};
        if (subItem == nav::collections)
            return {QStringLiteral("EventCollectionsDestination"), code + QStringLiteral("-collections"), true};
        return {QStringLiteral("EventPhotosDestination"), code + QStringLiteral("-view"), true};
    }
    const QString page = pages.value(destination, QStringLiteral("EventsDestination"));
    return {page, page};
}

void ShellBackend::_updatePage() {
    NavigationController *navigation = scope() ? scope()->navigationController() : nullptr;
    if (!navigation)
        return;
    const Page next = pageFor(navigation->destination(), navigation->subItem(), navigation->currentEvent());
    if (next.page == _page && next.key == _pageKey)
        return;
    _page = next.page;
    _pageKey = next.key;
    _pageTakesEvent = next.takesEvent;
    // An event's photos: the first page's thumbnails decode while its view is made.
    const bool photos = next.page == QLatin1String("EventPhotosDestination");
    if (photos)
        EventPhotosBackend::prefetchFirstPage(qmlEngine(this), scope(),
                                              NavigationController::eventCode(navigation->currentEvent()), this);
    emit pageChanged();
    if (const auto decoder = photos ? ThumbnailProvider::decoderOf(qmlEngine(this)).lock() : nullptr)
        decoder->forget(this);
}

void ShellBackend::firstFrameDrawn() {
    if (_askForPrinter && scope() && scope()->takePrinterChoice())
        _showPrinterSelectDialog();
    _askForPrinter = false;
}

QCoro::Task<void> ShellBackend::_showPrinterSelectDialog() {
    // The dialog picks the printer itself; nothing follows its close.
    QPointer<AppScope> scope = this->scope();
    const QVariantMap none;
    co_await scope->dialogs()->open(DialogService::selectPrinter, none);
}
