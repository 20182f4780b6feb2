// Screenshots of the photo pass screens for review, in the real window under Xvfb: the
// Photo Pass page (with and without a printer), the designer with a background picture,
// QR, text, badge and time layers and a selected turned box, the template picker, the
// colour picker, the pre-print form and its progress after a run, and a generated pass
// beside the designer; then the designer and the pre-print form at 1280 x 720.
//   photopass_screenshots <screenshots folder>   (writes photopass/)
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "imaging/photo_pass.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "support/screenshot_tour.h"
#include "ui/photopass/pass_designer_backend.h"
#include "ui/photopass/pass_preprint_backend.h"
#include "ui/photopass/photo_pass_page_backend.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// A background picture: an evening sky, in the photo pass folder as the designer keeps it.
QString writeBackground() {
    QImage image(1200, 1800, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1800);
    sky.setColorAt(0, QColor(0x1A, 0x23, 0x7E));
    sky.setColorAt(1, QColor(0xF5, 0x7C, 0x00));
    painter.fillRect(image.rect(), sky);
    painter.end();
    const QString path = QDir(ensurePhotoPassFolder()).filePath(QStringLiteral("bg-1700000000000.jpg"));
    image.save(path, "JPEG", 90);
    return path;
}

// The pass as the printer gets it, at 150 dpi; none when it could not be made.
QCoro::Task<void> generatePass(std::optional<QString> *out, bool *done, PhotoPassConfig design, QString eventcode,
                               PrintSize size) {
    const PhotoPassGroupData groups = PhotoPass::generateGroupData(design, {});
    const std::pair<double, double> dpi(150, 150);
    auto making = PhotoPass::generate(design, dpi, eventcode, true, size, groups);
    *out = co_await std::move(making);
    *done = true;
}

} // namespace

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("photopass"));
    if (!tour.hasFolder())
        return 2;
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toLocal8Bit());

    QGuiApplication app(argc, argv);
    // The third size is named as a driver names it, long.
    installTourPrinter({tourSize(QStringLiteral("4x6"), 1, 101.6, 152.4), tourSize(QStringLiteral("2x6 strip"), 7, 50.8, 152.4),
                        tourSize(QStringLiteral("4 x 6 \" (Borderless)"), 9, 101.6, 152.4)});

    {
        QQmlApplicationEngine engine;
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.launchUrl = [](const QUrl &) { return true; };
        options.closeWindow = [] {};
        if (!tour.start(engine, options))
            return 1;
        AppScope *scope = tour.scope;
        // The newest request of each dialog kind, to close one dialog and keep the others.
        std::map<QString, int> requests;
        QObject::connect(scope->dialogs(), &DialogService::requested,
                         [&](int id, const QString &kind, const QVariantMap &) { requests[kind] = id; });
        const auto closeDialog = [&](const QString &kind) {
            if (requests.count(kind))
                scope->dialogs()->complete(requests[kind], QVariant());
            keepTurning(300ms);
        };

        PrintController *print = scope->printController();
        print->quickStartSeen.set(true);
        const QString code = QStringLiteral("GALA24");
        scope->database()->store(EventsController::storeName).put(code, Event(code, QStringLiteral("Spring Gala 2024")).toMap());
        qobject_cast<EventsController *>(scope->eventsController())->get(10);

        // The page without a printer, then with the design of the tour.
        PhotoPassConfig design;
        design.printerName = QString();
        print->photoPassConfig.set(design);
        scope->navigationController()->navigateToDestination(QStringLiteral("photo_pass"));
        auto *page = tour.waitForChild<PhotoPassPageBackend>(QStringLiteral("no Photo Pass page"));
        if (!page)
            return 1;
        tour.shot(QStringLiteral("photo-pass-page-no-printer"));

        design.printerName = QStringLiteral("DNP_DS620");
        design.printSizeName = QStringLiteral("1");
        design.backgroundImagePath = writeBackground();
        design.backgroundColor = 0xFF1A237E;
        design.layers[0].color = 0xFFFFFFFF;
        design.layers[2].color = 0xFFFFFFFF;
        print->photoPassConfig.set(design);
        tour.shot(QStringLiteral("photo-pass-page"));

        // The designer: badge and time added, the QR layer selected and turned.
        page->openDesignEditor();
        auto *designer = tour.waitForChild<PassDesignerBackend>(QStringLiteral("no designer"));
        if (!designer)
            return 1;
        tour.waitForStep([&] { return !designer->loadingSizes(); }, QStringLiteral("the designer did not load its sizes"));
        designer->addLayer(LayerType::paidBadge);
        designer->addLayer(LayerType::timestamp);
        const PassLayer qr = designer->config().layers[1];
        designer->setLayerBox(qr.id, false, qr.x, qr.y, qr.width, qr.height, 0.35);
        designer->select(qr.id, QString());
        // The dialog fades in: shoot it once it stands fully opened, not see-through.
        tour.waitForStep([&] {
            QObject *dialog = tour.window->findChild<QObject *>(QStringLiteral("photoPassDesignerDialog"));
            return dialog && dialog->property("opened").toBool();
        }, QStringLiteral("the designer did not open"));
        tour.shot(QStringLiteral("designer"));
        const QImage designerShot = tour.window->grabWindow();

        designer->select(qr.id, QStringLiteral("cid"));
        tour.shot(QStringLiteral("designer-caption-selected"));

        designer->showTemplates();
        tour.shot(QStringLiteral("template-picker"));
        closeDialog(QStringLiteral("passTemplatePicker"));

        designer->pickColor();
        tour.shot(QStringLiteral("color-picker"));
        closeDialog(QStringLiteral("passColorPicker"));

        // The Size box open on the long driver name, chosen: every name whole.
        {
            auto *sizeField = qobject_cast<QQuickItem *>(findNamed(tour.window->contentItem(), QStringLiteral("sizeField")));
            auto *popup = sizeField ? sizeField->property("popup").value<QObject *>() : nullptr;
            if (tour.step(popup != nullptr, QStringLiteral("no Size box"))) {
                designer->chooseSize(QStringLiteral("9"));
                QMetaObject::invokeMethod(popup, "open");
                tour.shot(QStringLiteral("designer-size-list"));
                QMetaObject::invokeMethod(popup, "close");
                designer->chooseSize(QStringLiteral("1"));
            }
        }

        // The template export: its name, then the save chooser with its filter.
        designer->exportTemplate();
        if (tour.waitForStep([&] { return requests.count(QStringLiteral("passTemplateExport")) > 0; },
                             QStringLiteral("no export dialog"))) {
            scope->dialogs()->complete(requests[QStringLiteral("passTemplateExport")],
                                       QVariantMap{{QStringLiteral("name"), QStringLiteral("Gala Night")},
                                                   {QStringLiteral("description"), QString()}});
            if (tour.waitForStep([&] { return requests.count(QStringLiteral("saveFile")) > 0; },
                                 QStringLiteral("no save chooser"))) {
                tour.shot(QStringLiteral("template-export-chooser"));
                closeDialog(QStringLiteral("saveFile"));
            }
        }

        designer->save();
        keepTurning(300ms);

        // The pass as printed, beside the designer's picture of it.
        PhotoPassConfig saved = print->photoPassConfig.value();
        const PrintSize size(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4);
        std::optional<QString> passFile;
        bool generated = false;
        generatePass(&passFile, &generated, saved, code, size);
        tour.waitForStep([&] { return generated; }, QStringLiteral("the pass was not generated"));
        const QImage pass = passFile ? QImage(*passFile) : QImage();
        if (pass.isNull() || designerShot.isNull()) {
            tour.fail(QStringLiteral("no generated pass"));
            return 1;
        }
        const QImage scaledPass = pass.scaledToHeight(designerShot.height() - 80, Qt::SmoothTransformation);
        QImage side(designerShot.width() + scaledPass.width() + 40, designerShot.height(), QImage::Format_RGB32);
        side.fill(Qt::white);
        QPainter painter(&side);
        painter.drawImage(0, 0, designerShot);
        painter.drawImage(designerShot.width() + 20, 40, scaledPass);
        painter.end();
        tour.save(side, QStringLiteral("generated-pass-beside-designer"));
        QFile::remove(*passFile);

        // The pre-print form for the event, then its progress after a run of three.
        page->openPreprint();
        auto *batch = tour.waitForChild<PassPreprintBackend>(QStringLiteral("no pre-print dialog"));
        if (!batch)
            return 1;
        batch->chooseEvent(code);
        batch->setQuantityText(QStringLiteral("3"));
        tour.shot(QStringLiteral("preprint-form"));
        batch->startPrinting();
        tour.waitForStep([&] { return batch->showProgress() && !batch->printing(); }, QStringLiteral("the pre-print run did not end"));
        tour.shot(QStringLiteral("preprint-progress"));
        closeDialog(QStringLiteral("photoPassPreprint"));

        // The pre-print form of a size with a long driver name, before an event is chosen.
        PhotoPassConfig borderless = print->photoPassConfig.value();
        borderless.printSizeName = QStringLiteral("9");
        print->photoPassConfig.set(borderless);
        page->openPreprint();
        keepTurning(600ms);
        tour.shot(QStringLiteral("preprint-form-long-size"));
        closeDialog(QStringLiteral("photoPassPreprint"));

        // The designer before a size is chosen: the pass a narrow stand-in, the default
        // design's texts within it.
        PhotoPassConfig unsized;
        unsized.printerName = QStringLiteral("DNP_DS620");
        print->photoPassConfig.set(unsized);
        page->openDesignEditor();
        tour.waitForStep([&] {
            auto *open = tour.window->findChild<PassDesignerBackend *>();
            QObject *dialog = tour.window->findChild<QObject *>(QStringLiteral("photoPassDesignerDialog"));
            return open && !open->loadingSizes() && dialog && dialog->property("opened").toBool();
        }, QStringLiteral("the designer did not open again"));
        tour.shot(QStringLiteral("designer-no-size"));
        closeDialog(QStringLiteral("photoPassDesigner"));

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.finish();
}
