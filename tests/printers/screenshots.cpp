// Screenshots of the printers page and the printer configuration screen for review: the
// station as `make run` starts it, with the host's printing channel over scripted queues
// (three printers that can print, one of them printing, and one offline), the built-in
// remote configuration. Run under Xvfb with the xcb platform:
//   printers_screenshots <screenshots folder>   (writes printers/)
// Fails when a picture could not be taken or is one plain colour.
#include "printing_channel.h"
#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/print_pool_controller.h"
#include "platform/method_channel.h"
#include "support/screenshot_tour.h"
#include "ui/page_service.h"
#include "ui/printers/printer_config_backend.h"
#include "ui/printers/printer_config_rules.h"
#include "ui/printers/printer_dialogs.h"
#include "ui/printers/visual_margin_adjust_backend.h"
#include "ui/settings/qr_placement_editor.h"
#include "ui/settings/settings_page_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Builds a paper entry from millimetres. `width` and `length` are hundredths of a millimetre,
// truncated by `int` rather than rounded, so 101.6 mm becomes about 10160.
host::PaperEntry paper(int code, const char *name, const char *media, double w, double h) {
    host::PaperEntry p;
    p.code = code;
    p.name = QString::fromUtf8(name);
    p.media = media;
    p.widthMm = w;
    p.heightMm = h;
    p.width = int(w * 100);
    p.length = int(h * 100);
    return p;
}

// The default value is the key of the first value. `first()` on an empty list is undefined, so
// every call needs at least one value; each call below passes two.
host::ChoiceOption choice(const char *name, const char *label, QList<QPair<QByteArray, QString>> values) {
    host::ChoiceOption option;
    option.name = name;
    option.label = QString::fromUtf8(label);
    option.values = std::move(values);
    option.defaultValue = option.values.first().first;
    return option;
}

// The queues as a photo printer's CUPS driver would describe them.
host::PrinterBackend scriptedQueues() {
    // A scripted backend that stands in for the host's printing system. Every queue except
    // Office_Laser answers with the same papers and options.
    host::PrinterBackend backend;
    // Four queues. Citizen_CX02 is busy, which is the printer shown as printing. Office_Laser is
    // disconnected. The long Mitsubishi name tests how the list handles a long entry. The later
    // pool steps refer to these queue names.
    backend.listPrinters = [] {
        return QList<host::PrinterEntry>{{QStringLiteral("DNP_DS620"), QStringLiteral("DNP DS620"), true, host::StatusReady},
                                         {QStringLiteral("Citizen_CX02"), QStringLiteral("Citizen CX-02"), false, host::StatusBusy},
                                         {QStringLiteral("Mitsubishi_CP_D90DW_with_a_very_long_queue_name_for_the_list"),
                                          QStringLiteral("Mitsubishi CP-D90DW"), false, host::StatusReady},
                                         {QStringLiteral("Office_Laser"), QStringLiteral("HP LaserJet"), false,
                                          host::StatusDisconnected}};
    };
    // Office_Laser answers NoQueue, so opening its configuration gives the error state shot near
    // the end. Any other name is filled in and answers Found.
    backend.queryQueue = [](const QString &name, host::QueueInfo *info) {
        if (name == QLatin1String("Office_Laser"))
            return host::QueueLookup::NoQueue;
        info->name = name;
        // The order matters: the configuration steps index the page's sizes 0, 1 and 3, and index
        // 3 (2x6*2) is the strip size. 2x6*2 shares the 4x6 sheet dimensions.
        info->papers = {paper(40001, "4x6", "na_index-4x6_4x6in", 101.6, 152.4),
                        paper(40002, "5x7", "na_5x7_5x7in", 127, 177.8),
                        paper(40003, "6x8", "oe_6x8_6x8in", 152.4, 203.2),
                        paper(40004, "2x6*2", "oe_2x6-2_4x6in", 101.6, 152.4)};
        info->dpiX = info->dpiY = 300;
        info->defaultMedia = "na_index-4x6_4x6in";
        info->choices = {choice("media-type", "Paper type", {{"glossy", QStringLiteral("Glossy")}, {"matte", QStringLiteral("Matte")}}),
                         choice("print-quality", "Print quality", {{"5", QStringLiteral("High")}, {"4", QStringLiteral("Normal")}}),
                         choice("print-color-mode", "Color mode", {{"color", QStringLiteral("Color")}, {"monochrome", QStringLiteral("Grayscale")}})};
        return host::QueueLookup::Found;
    };
    // Reports success for every job without printing anything.
    backend.printImage = [](const host::PrintRequest &) { return int(host::PrintOk); };
    return backend;
}

} // namespace

// Returns 2 without a screenshots folder and 1 if the station cannot start. Otherwise it returns
// what `tour.finish()` reports, which covers any failed step or plain-colour picture.
int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("printers"));
    if (!tour.hasFolder())
        return 2;
    // The tour takes its own pictures of the printer choice.
    tour.answersPrinterChoice = false;

    // Widgets for the host's printer settings dialog; the station itself is Qt Quick.
    QApplication app(argc, argv);

    // The channel must be registered before the engine starts, so the station reaches the scripted
    // queues. It is unregistered only after the engine's block ends, and then `waitForIdle` lets
    // pending work drain before exit.
    host::PrintingChannel printing;
    printing.setBackend(scriptedQueues());
    host::registerHostChannels(MethodChannelRegistry::instance(), printing);

    {
        // The engine lives in this block so it is destroyed, after `scope->dispose()`, before the
        // host channels are unregistered.
        QQmlApplicationEngine engine;
        if (!tour.start(engine, offlineStationOptions()))
            return 1;
        QQuickWindow *window = tour.window;
        AppScope *scope = tour.scope;
        // Parents the host's widget dialogs to the Quick window so they open over it.
        printing.setDialogParent(window);
        auto step = [&](bool done, const char *what) { return tour.step(done, QString::fromUtf8(what)); };
        // Every picture passes the same 900 ms to the tour.
        auto shot = [&](const QString &name) { tour.shot(name, 900ms); };
        // The newest dialog the tour opened.
        auto lastRequest = [&] {
            // Gives the last id of the dialogs the tour reports, or 0 when it reports none.
            const QList<int> opened = tour.takeDialogs();
            return opened.isEmpty() ? 0 : opened.last();
        };
        // Walks the whole item tree depth-first. The last visible PrinterConfigScreen found wins.
        // Returns its `backend` property as a PrinterConfigBackend, or null when no such page is
        // visible or the cast fails.
        auto topPage = [&]() -> PrinterConfigBackend * {
            // Pages on the stack are items of the window, not children of its objects.
            QObject *page = nullptr;
            std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
                if (item->objectName() == QLatin1String("PrinterConfigScreen") && item->isVisible())
                    page = item;
                for (QQuickItem *child : item->childItems())
                    visit(child);
            };
            visit(window->contentItem());
            return page ? qobject_cast<PrinterConfigBackend *>(page->property("backend").value<QObject *>()) : nullptr;
        };
        // Looks the printer up by queue name in the controller's list; an unknown name leaves a
        // default Printer. Pushes the configuration page with that printer and polls until a
        // visible page has a backend that is not loading. Callers treat null as failure.
        auto openConfiguration = [&](const QString &name) -> PrinterConfigBackend * {
            Printer printer;
            for (const Printer &listed : scope->printController()->printers.value())
                if (listed.name == name)
                    printer = listed;
            const QString page = PageService::printerConfig;
            const QVariantMap properties{{QStringLiteral("printer"), printer_config::printerToVariant(printer)}};
            scope->pages()->push(page, properties);
            PrinterConfigBackend *backend = nullptr;
            testing_support::waitUntil([&] { return (backend = topPage()) && !backend->isLoading(); });
            return backend;
        };

        // The start-up printer choice (nobody chose a printer yet), and a printer's
        // configuration opened from it: the page shows above, the choice comes back after.
        tour.waitForDialog(QStringLiteral("no printer choice came up"));
        const int choice = lastRequest();
        shot(QStringLiteral("select-printer"));
        if (PrinterConfigBackend *page = openConfiguration(QStringLiteral("Citizen_CX02"))) {
            shot(QStringLiteral("select-printer-configure-above"));
            // Closing the page and turning the event loop for 600 ms lets the choice underneath
            // show again before the next shot.
            page->requestClose();
            keepTurning(600ms);
        } else {
            step(false, "the configuration screen did not open over the printer choice");
        }
        // Selecting DNP_DS620 before completing the choice with `true` gives the later steps a
        // chosen printer.
        scope->connectedPrinters()->select(QStringLiteral("DNP_DS620"));
        shot(QStringLiteral("select-printer-back"));
        scope->dialogs()->complete(choice, true);

        scope->navigationController()->navigateToDestination(QStringLiteral("printers"));
        shot(QStringLiteral("printers-page"));

        // The configuration screen with a changed entry (new margins), an entry switched
        // off (selected: the banner blocks its buttons) and unsaved rotation.
        if (PrinterConfigBackend *page = openConfiguration(QStringLiteral("DNP_DS620")); step(page != nullptr, "no configuration screen")) {
            // Nothing changed yet: "Save All" and "Discard" disabled.
            shot(QStringLiteral("config-unchanged"));
            // Indexes 0, 1 and 3 are used unchecked, so the page must list at least four sizes, as
            // the scripted queue's four papers give.
            const std::vector<PrintSize> sizes = page->sizes();
            // Takes a copy of the current options for the first size, raises `page-top` to 2 and
            // hands it back. The page then counts it as a changed, unsaved entry.
            printer_config::OptionMap margins = page->optionsFor(sizes[0], PrintMode::normal);
            margins.values["page-top"] = 2;
            page->_onOptionsChanged(sizes[0], PrintMode::normal, margins);
            page->_onSizeToggled(sizes[1], PrintMode::normal, false);
            page->_onSizeSelected(sizes[0], PrintMode::normal);
            shot(QStringLiteral("config-wide"));
            page->_onSizeSelected(sizes[1], PrintMode::normal);
            shot(QStringLiteral("config-wide-disabled-entry"));
            // The fourth size (2x6*2) in strip mode, with portrait rotation turned on as an
            // unsaved change.
            page->_onSizeSelected(sizes[3], PrintMode::strip);
            page->setRotatePortrait(true);
            const QSize full = window->size();
            // 860 x 720 forces the narrow layout. The original size is restored straight after,
            // and 300 ms lets the layout settle.
            window->resize(860, 720);
            shot(QStringLiteral("config-narrow"));
            window->resize(full);
            keepTurning(300ms);

            // The host's printer settings dialog over the window.
            page->_onSizeSelected(sizes[0], PrintMode::normal);
            // Opens the host's widget dialog for the selected size. The poll keeps the last
            // visible top-level QDialog it finds.
            page->configurePrinter();
            QDialog *dialog = nullptr;
            tour.waitForStep([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            }, QStringLiteral("the printer settings dialog did not open"));
            keepTurning(900ms);
            if (dialog) {
                const QRect frame = window->frameGeometry();
                // Grabs the whole screen and crops it to the window's frame, so the separate
                // dialog window drawn over the station is in the picture.
                tour.save(window->screen()->grabWindow(0).copy(frame).toImage(), QStringLiteral("options-dialog"));
                dialog->reject();
            }
            keepTurning(300ms);
            // Drops the edits made above before closing, so the later steps start from the saved
            // configuration.
            page->_discardChanges();
            page->requestClose();
            keepTurning(600ms);
        }

        // The visual margin editor: defaults mode, a strip size with bleed and the cut line,
        // margins beyond the paper, a scaled and shifted photo, the simplified preview and a
        // band being dragged.
        auto openEditor = [&](const printer_dialogs::MarginEditRequest &request) -> QObject * {
            auto *root = engine.rootObjects().value(0);
            // Opens the editor through the dialog service. Then it polls the root object for the
            // named dialog until its `opened` property is true. The result can be null, or a
            // dialog that is not yet opened, if the wait gives up.
            printer_dialogs::showVisualMarginAdjustDialog(*scope->dialogs(), request, scope);
            QObject *dialog = nullptr;
            testing_support::waitUntil([&] {
                dialog = root->findChild<QObject *>(QStringLiteral("visualMarginAdjustDialog"));
                return dialog && dialog->property("opened").toBool();
            });
            return dialog;
        };
        auto closeEditor = [&](QObject *dialog) {
            // Ends the dialog with an empty result.
            QMetaObject::invokeMethod(dialog, "finish", Q_ARG(QVariant, QVariant()));
            keepTurning(400ms);
        };
        // Defaults mode on a 152 x 102 mm landscape 4x6 sheet at 300 x 300 dpi, with 3.5 mm top
        // and bottom and 2 mm side margins. The strip and 2x6 requests copy from this one.
        printer_dialogs::MarginEditRequest defaults;
        defaults.config.topMm = 3.5;
        defaults.config.bottomMm = 3.5;
        defaults.config.leftMm = 2;
        defaults.config.rightMm = 2;
        defaults.sizeName = QStringLiteral("4x6");
        defaults.sizeCode = QStringLiteral("default");
        defaults.widthMm = 152;
        defaults.heightMm = 102;
        defaults.dpi = std::pair<int, int>(300, 300);
        defaults.defaultsMode = true;
        if (QObject *dialog = openEditor(defaults); step(dialog != nullptr, "the margin editor did not open")) {
            auto *editor = dialog->findChild<VisualMarginAdjustBackend *>();
            shot(QStringLiteral("margin-defaults"));
            if (editor) {
                editor->setAdvancedOpen(true);
                // A 30 mm top margin on a 102 mm high sheet gives the deep top and bottom bands.
                editor->submit(VisualMarginAdjustBackend::Top, QStringLiteral("30"));
                shot(QStringLiteral("margin-deep-top-bottom"));
                // Each state starts from `resetAll`, so a shot shows only its own change.
                editor->resetAll();
                editor->type(VisualMarginAdjustBackend::Scale, QStringLiteral("60"));
                editor->type(VisualMarginAdjustBackend::X, QStringLiteral("150"));
                editor->type(VisualMarginAdjustBackend::Y, QStringLiteral("-90"));
                shot(QStringLiteral("margin-scaled-shifted"));
                if (QObject *handles = dialog->findChild<QObject *>(QStringLiteral("MarginDragHandles"))) {
                    editor->resetAll();
                    editor->submit(VisualMarginAdjustBackend::Top, QStringLiteral("8"));
                    // Edge 0 marks a band as being dragged for the shot; -1 clears it again.
                    handles->setProperty("activeEdge", 0);
                    shot(QStringLiteral("margin-drag"));
                    handles->setProperty("activeEdge", -1);
                }
                if (QObject *canvas = dialog->findChild<QObject *>(QStringLiteral("PrintPreviewCanvas"))) {
                    // Forces the preview canvas to fail painting, then waits until it reports
                    // `error` before shooting the fallback.
                    canvas->setProperty("failPaint", true);
                    tour.waitForStep([&] { return canvas->property("error").toBool(); },
                                   QStringLiteral("the preview did not fall back"));
                    shot(QStringLiteral("margin-fallback"));
                }
            }
            step(editor != nullptr, "no margin editor backend");
            closeEditor(dialog);
        }
        // Starts from the defaults request but clears the margins to 1 mm top and bottom. It uses
        // the strip size 40004 at 101.6 x 152.4 mm, leaves defaults mode, drops the dpi and
        // attaches DNP_DS620 from the controller's list.
        printer_dialogs::MarginEditRequest strip = defaults;
        strip.config = MarginConfig();
        strip.config.topMm = 1;
        strip.config.bottomMm = 1;
        strip.mode = PrintMode::strip;
        strip.sizeName = QStringLiteral("2x6*2");
        strip.sizeCode = QStringLiteral("40004");
        strip.widthMm = 101.6;
        strip.heightMm = 152.4;
        strip.dpi.reset();
        strip.defaultsMode = false;
        for (const Printer &listed : scope->printController()->printers.value())
            if (listed.name == QLatin1String("DNP_DS620"))
                strip.printer = listed;
        if (QObject *dialog = openEditor(strip); step(dialog != nullptr, "the strip margin editor did not open")) {
            if (auto *editor = dialog->findChild<VisualMarginAdjustBackend *>()) {
                editor->setAdvancedOpen(true);
                editor->dnpPreset();
                shot(QStringLiteral("margin-strip-bleed"));
            }
            closeEditor(dialog);
        }

        // A 2x6 sheet whose left and right margins leave nothing: the warning over the photo.
        printer_dialogs::MarginEditRequest narrow = defaults;
        narrow.config = MarginConfig();
        narrow.sizeName = QStringLiteral("2x6");
        narrow.widthMm = 50.8;
        narrow.heightMm = 152.4;
        if (QObject *dialog = openEditor(narrow); step(dialog != nullptr, "the 2x6 margin editor did not open")) {
            if (auto *editor = dialog->findChild<VisualMarginAdjustBackend *>()) {
                editor->setAdvancedOpen(true);
                editor->submit(VisualMarginAdjustBackend::Left, QStringLiteral("30"));
                shot(QStringLiteral("margin-exceeds-paper"));
            }
            closeEditor(dialog);
        }

        // A printer whose queue answers no sizes: the error state.
        if (PrinterConfigBackend *page = openConfiguration(QStringLiteral("Office_Laser"))) {
            shot(QStringLiteral("config-error"));
            page->requestClose();
            keepTurning(600ms);
        } else {
            step(false, "no configuration screen for the offline printer");
        }

        // The print pools card before any pool exists.
        scope->printPoolController()->poolModeEnabled.set(true);
        // The card is expanded through its property so its contents show in the shot.
        if (QObject *card = findNamed(window->contentItem(), QStringLiteral("PoolStatusWidget")); step(card != nullptr, "no pools card")) {
            card->setProperty("expanded", true);
            shot(QStringLiteral("pools-card-empty"));
        }

        // The print pools card with two pools: the default one over two printers, one
        // with a loaded queue. The counts are set as a refresh would leave them, with no
        // refresh timer (nothing asks a scheduler here).
        PrintPoolController *pools = scope->printPoolController();
        // The long queue name tests how the pool card lists a long printer name.
        const QString strips = QStringLiteral("Mitsubishi_CP_D90DW_with_a_very_long_queue_name_for_the_list");
        pools->createPool(QStringLiteral("Main prints"), {QStringLiteral("DNP_DS620"), QStringLiteral("Citizen_CX02")},
                          {QStringLiteral("6x4"), QStringLiteral("4x6"), QStringLiteral("5x7"), QStringLiteral("8x10")},
                          true);
        pools->createPool(QStringLiteral("Photo strips"), {strips}, {QStringLiteral("2x6 strip")}, false);
        // Statuses and job counts are written straight into the controller's values: 1, 2 and 7
        // jobs.
        pools->printerStatuses.set({{QStringLiteral("DNP_DS620"), PrinterStatus::connected},
                                    {QStringLiteral("Citizen_CX02"), PrinterStatus::printing},
                                    {strips, PrinterStatus::connected}});
        pools->jobCounts.set({{QStringLiteral("DNP_DS620"), 1}, {QStringLiteral("Citizen_CX02"), 2}, {strips, 7}});
        pools->poolModeEnabled.set(true);
        if (QObject *card = findNamed(window->contentItem(), QStringLiteral("PoolStatusWidget")); step(card != nullptr, "no pools card")) {
            card->setProperty("expanded", true);
            shot(QStringLiteral("pools-card"));
        }
        // The pool editor on a pool (or a new one), shot and closed.
        auto shootPoolEditor = [&](const std::optional<PrintPool> &pool, const QString &name) {
            // Opens the editor and waits for the named dialog. After the shot it completes the
            // newest dialog with an empty result and turns the loop for 300 ms so the dialog is
            // gone before the next one.
            auto editing = printer_dialogs::showPoolConfigDialog(*scope->dialogs(), pool);
            tour.waitForStep([&] { return findNamed(window->contentItem(), QStringLiteral("poolConfigDialog")) != nullptr; },
                           QStringLiteral("the pool editor did not open"));
            shot(name);
            scope->dialogs()->complete(lastRequest(), QVariant());
            keepTurning(300ms);
        };
        // `front()` relies on the two pools created above.
        shootPoolEditor(pools->pools.value().front(), QStringLiteral("pools-editor"));
        // The editor of a station that lists no printer.
        const std::vector<Printer> listed = scope->printController()->printers.value();
        scope->printController()->printers.set({});
        shootPoolEditor(std::nullopt, QStringLiteral("pools-editor-no-printers"));
        scope->printController()->printers.set(listed);

        // The QR placement editor with a customised size: the code dragged near the top
        // on "4×6 portrait", a larger code there, and "6×4 landscape" snapped top-left.
        QrPlacement topLeft = QrPlacement::defaults();
        topLeft.anchor = QStringLiteral("topLeft");
        // Starts from the controller's current QR configuration, turns it on and keeps a single
        // customised placement: 6x4 anchored top-left.
        QrConfig qr = scope->printController()->qrConfig.value();
        qr.enabled = true;
        qr.placements = {{QStringLiteral("6x4"), topLeft}};
        auto placing = settings_dialogs::showQrPlacementEditor(*scope->dialogs(), qr);
        QrPlacementEditorBackend *editor = nullptr;
        tour.waitForStep([&] {
            editor = qobject_cast<QrPlacementEditorBackend *>(findNamed(window->contentItem(), QStringLiteral("qrPlacementEditor")));
            return editor != nullptr;
        }, QStringLiteral("the QR placement editor did not open"));
        if (editor) {
            // Size index 1 with a code of 0.2 of the size, dragged to a new spot before the shot.
            editor->selectSize(1);
            editor->setSizeFraction(0.2);
            editor->dragSquareTo(400, 600, 220, 60);
            shot(QStringLiteral("qr-editor"));
        }
        // Completes the newest dialog, the QR editor, with an empty result whether or not its
        // backend was found.
        scope->dialogs()->complete(lastRequest(), QVariant());
        keepTurning(300ms);

        // Disposed inside the block, before the engine it runs in is destroyed.
        scope->dispose();
    }
    host::unregisterHostChannels(MethodChannelRegistry::instance());
    printing.waitForIdle();
    return tour.finish();
}
