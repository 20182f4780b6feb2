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
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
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
#include <QQuickStyle>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using namespace testing_support;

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

template <typename T>
T *findIn(QQmlApplicationEngine &engine) {
    T *found = nullptr;
    spinUntil([&] { return (found = engine.rootObjects().value(0)->findChild<T *>()) != nullptr; }, 10000);
    return found;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: photopass_screenshots <screenshots folder>\n");
        return 2;
    }
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toLocal8Bit());

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out + QStringLiteral("/photopass"));

    MethodChannelRegistry::instance().setHandler(
        kPrintingChannel, [](const QString &method, const QVariant &, MethodResult result) {
            if (method == QLatin1String("list"))
                result.success(QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)});
            else if (method == QLatin1String("supportedSizes"))
                result.success(QVariantList{
                    QVariantMap{{"name", "4x6"}, {"code", 1}, {"widthMm", 101.6}, {"heightMm", 152.4}},
                    QVariantMap{{"name", "2x6 strip"}, {"code", 7}, {"widthMm", 50.8}, {"heightMm", 152.4}},
                    // As a driver names a size, long.
                    QVariantMap{{"name", "4 x 6 \" (Borderless)"}, {"code", 9}, {"widthMm", 101.6}, {"heightMm", 152.4}}});
            else if (method == QLatin1String("getDpi"))
                result.success(QVariantList{300, 300});
            else if (method == QLatin1String("getDefaultConfig") || method == QLatin1String("print"))
                result.success(QVariant());
            else
                result.notImplemented();
        });

    ScreenshotTour tour(out);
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
            spinUntil([] { return false; }, 300);
        };
        const auto shot = [&](const QString &name) { tour.shot(QStringLiteral("photopass/") + name); };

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
        auto *page = findIn<PhotoPassPageBackend>(engine);
        if (!page) {
            std::fprintf(stderr, "photopass_screenshots: no Photo Pass page\n");
            return 1;
        }
        shot(QStringLiteral("photo-pass-page-no-printer"));

        design.printerName = QStringLiteral("DNP_DS620");
        design.printSizeName = QStringLiteral("1");
        design.backgroundImagePath = writeBackground();
        design.backgroundColor = 0xFF1A237E;
        design.layers[0].color = 0xFFFFFFFF;
        design.layers[2].color = 0xFFFFFFFF;
        print->photoPassConfig.set(design);
        shot(QStringLiteral("photo-pass-page"));

        // The designer: badge and time added, the QR layer selected and turned.
        page->openDesignEditor();
        auto *designer = findIn<PassDesignerBackend>(engine);
        if (!designer) {
            std::fprintf(stderr, "photopass_screenshots: no designer\n");
            return 1;
        }
        spinUntil([&] { return !designer->loadingSizes(); }, 5000);
        designer->addLayer(LayerType::paidBadge);
        designer->addLayer(LayerType::timestamp);
        const PassLayer qr = designer->config().layers[1];
        designer->setLayerBox(qr.id, false, qr.x, qr.y, qr.width, qr.height, 0.35);
        designer->select(qr.id, QString());
        // The dialog fades in: shoot it once it stands fully opened, not see-through.
        spinUntil([&] {
            QObject *root = engine.rootObjects().value(0);
            QObject *dialog = root ? root->findChild<QObject *>(QStringLiteral("photoPassDesignerDialog")) : nullptr;
            return dialog && dialog->property("opened").toBool();
        }, 5000);
        shot(QStringLiteral("designer"));
        const QImage designerShot = tour.window->grabWindow();

        designer->select(qr.id, QStringLiteral("cid"));
        shot(QStringLiteral("designer-caption-selected"));

        designer->showTemplates();
        shot(QStringLiteral("template-picker"));
        closeDialog(QStringLiteral("passTemplatePicker"));

        designer->pickColor();
        shot(QStringLiteral("color-picker"));
        closeDialog(QStringLiteral("passColorPicker"));

        designer->save();
        spinUntil([] { return false; }, 300);

        // The pass as printed, beside the designer's picture of it.
        PhotoPassConfig saved = print->photoPassConfig.value();
        const PrintSize size(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4);
        std::optional<QString> passFile;
        bool generated = false;
        generatePass(&passFile, &generated, saved, code, size);
        spinUntil([&] { return generated; }, 20000);
        const QImage pass = passFile ? QImage(*passFile) : QImage();
        if (pass.isNull() || designerShot.isNull()) {
            std::fprintf(stderr, "photopass_screenshots: no generated pass\n");
            return 1;
        }
        const QImage scaledPass = pass.scaledToHeight(designerShot.height() - 80, Qt::SmoothTransformation);
        QImage side(designerShot.width() + scaledPass.width() + 40, designerShot.height(), QImage::Format_RGB32);
        side.fill(Qt::white);
        QPainter painter(&side);
        painter.drawImage(0, 0, designerShot);
        painter.drawImage(designerShot.width() + 20, 40, scaledPass);
        painter.end();
        const QString sidePath = QDir(out).filePath(QStringLiteral("photopass/generated-pass-beside-designer.png"));
        if (!side.save(sidePath)) {
            std::fprintf(stderr, "photopass_screenshots: %s not written\n", qPrintable(sidePath));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(sidePath), side.width(), side.height());
        QFile::remove(*passFile);

        // The pre-print form for the event, then its progress after a run of three.
        page->openPreprint();
        auto *batch = findIn<PassPreprintBackend>(engine);
        if (!batch) {
            std::fprintf(stderr, "photopass_screenshots: no pre-print dialog\n");
            return 1;
        }
        batch->chooseEvent(code);
        batch->setQuantityText(QStringLiteral("3"));
        shot(QStringLiteral("preprint-form"));
        batch->startPrinting();
        spinUntil([&] { return batch->showProgress() && !batch->printing(); }, 30000);
        shot(QStringLiteral("preprint-progress"));
        closeDialog(QStringLiteral("photoPassPreprint"));

        // At the station's own window size: the designer with its guides, and the pre-print
        // form of a size with a long driver name, before an event is chosen.
        tour.window->resize(1280, 720);
        spinUntil([&] { return tour.window->contentItem()->width() == 1280 && tour.window->contentItem()->height() == 720; },
                  5000);
        page->openDesignEditor();
        designer = findIn<PassDesignerBackend>(engine);
        if (designer) {
            spinUntil([&] { return !designer->loadingSizes(); }, 5000);
            shot(QStringLiteral("designer-1280x720"));
        } else {
            std::fprintf(stderr, "photopass_screenshots: no designer at 1280x720\n");
            return 1;
        }
        closeDialog(QStringLiteral("photoPassDesigner"));
        PhotoPassConfig borderless = print->photoPassConfig.value();
        borderless.printSizeName = QStringLiteral("9");
        print->photoPassConfig.set(borderless);
        page->openPreprint();
        spinUntil([] { return false; }, 600);
        shot(QStringLiteral("preprint-form-1280x720"));
        closeDialog(QStringLiteral("photoPassPreprint"));

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.failures() == 0 ? 0 : 1;
}
