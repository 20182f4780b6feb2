// The photo pass designer's backend over a started station (real stores, the printing
// channel's recording stand-in for the printer) with scripted dialogs, and its rules.
#include "station.h"

#include "imaging/pass_template.h"
#include "platform/paths.h"
#include "ui/file_choosers.h"
#include "ui/photopass/pass_designer_backend.h"
#include "ui/photopass/pass_designer_rules.h"
#include "ui/photopass/pass_dialogs.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QSignalSpy>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;
using testing_support::waitUntil;

namespace {

class PassDesigner : public ::testing::Test {
protected:
    Station station;

    std::unique_ptr<PassDesignerBackend> open(const PhotoPassConfig &design) {
        station.print().photoPassConfig.set(design);
        auto designer = std::make_unique<PassDesignerBackend>();
        designer->setScope(station.scope.get());
        designer->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return !designer->loadingSizes(); }));
        return designer;
    }

    static PhotoPassConfig onStationPrinter(std::optional<QString> size = QStringLiteral("1")) {
        PhotoPassConfig design;
        design.printerName = kPrinter;
        design.printSizeName = size;
        return design;
    }

    QString folder() const { return photoPassFolder(); }
};

TEST_F(PassDesigner, CanvasFollowsTheChosenSizeOrIsAPortraitStrip) {
    struct Case {
        const char *name;
        std::optional<QString> size;
        QSizeF canvas; // in a free area of 1000 x 900
    };
    const Case cases[] = {
        {"4x6", QStringLiteral("1"), QSizeF(600, 900)},
        {"square", QStringLiteral("3"), QSizeF(900, 900)},
        {"noSize", std::nullopt, QSizeF(300, 900)},
        {"unknownCode", QStringLiteral("99"), QSizeF(300, 900)},
    };
    for (const Case &c : cases) {
        auto designer = open(onStationPrinter(c.size));
        designer->layoutCanvas(1000, 900);
        EXPECT_NEAR(designer->canvasWidth(), c.canvas.width(), 1e-6) << c.name;
        EXPECT_NEAR(designer->canvasHeight(), c.canvas.height(), 1e-6) << c.name;
    }
}

TEST_F(PassDesigner, PrintersAndSizes) {
    // A saved printer that is no longer listed: no selection, no sizes, no spinner.
    PhotoPassConfig gone = onStationPrinter();
    gone.printerName = QStringLiteral("Unplugged");
    auto designer = open(gone);
    EXPECT_EQ(designer->printerIndex(), -1);
    EXPECT_TRUE(designer->sizes().empty());
    EXPECT_FALSE(designer->loadingSizes());

    // Choosing a printer empties the size until one is chosen; the field shows names and
    // stores codes.
    designer->choosePrinter(kPrinter);
    EXPECT_FALSE(designer->config().printSizeName.has_value());
    ASSERT_TRUE(waitUntil([&] { return !designer->loadingSizes(); }));
    ASSERT_EQ(designer->sizeEntries().size(), 2);
    EXPECT_EQ(designer->sizeEntries()[1].toMap().value("name"), "5x5");
    EXPECT_EQ(designer->sizeIndex(), -1);
    designer->chooseSize(QStringLiteral("3"));
    EXPECT_EQ(designer->config().printSizeName, "3");
    EXPECT_EQ(designer->sizeIndex(), 1);

    // A size query that fails keeps the spinner until a later query succeeds.
    station.failSizes = true;
    testing_support::LogCapture log;
    await(designer->loadSizesForPrinter(kPrinter));
    EXPECT_TRUE(designer->loadingSizes());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not list the sizes")));
    station.failSizes = false;
    await(designer->loadSizesForPrinter(kPrinter));
    EXPECT_FALSE(designer->loadingSizes());

    // Sizes that arrive after the designer has closed are dropped.
    auto loading = designer->loadSizesForPrinter(kPrinter);
    designer.reset();
    await(std::move(loading));
}

TEST_F(PassDesigner, AddMoveAndDeleteLayers) {
    PhotoPassConfig empty = onStationPrinter();
    empty.layers.clear();
    auto designer = open(empty);

    // One badge and one time stamp per design; deleting the first allows another.
    for (const QString &type : {LayerType::paidBadge, LayerType::timestamp}) {
        designer->addLayer(type);
        designer->addLayer(type);
    }
    EXPECT_EQ(drainSnackBars(*station.scope->notices()),
              (QStringList{"Only one Paid Badge allowed", "Only one Timestamp allowed"}));
    ASSERT_EQ(designer->config().layers.size(), 2u);
    designer->deleteLayer(designer->config().layers[0].id);
    designer->addLayer(LayerType::paidBadge);
    EXPECT_EQ(designer->config().layers.back().type, LayerType::paidBadge);
    EXPECT_EQ(designer->selectedId(), designer->config().layers.back().id);
    EXPECT_EQ(designer->selectedPart(), "");

    // Text layers step down 0.08 each, past the pass from the thirteenth on.
    for (int i = 0; i < 13; ++i)
        designer->addLayer(LayerType::text);
    const PassLayer &thirteenth = designer->config().layers.back();
    EXPECT_EQ(thirteenth.label, "Text 13");
    EXPECT_NEAR(thirteenth.y, 0.1 + 0.08 * 12, 1e-9);
    EXPECT_GT(thirteenth.y + thirteenth.height, 1.0);

    // A new QR layer is selected as its code; its caption starts under the code's box.
    designer->addLayer(LayerType::qrGroup);
    const PassLayer qr = designer->config().layers.back();
    EXPECT_EQ(designer->selectedPart(), "qr");
    EXPECT_DOUBLE_EQ(qr.cidY, 0.57);
    EXPECT_EQ(qr.qrMode, "variable");

    // Moving stays inside the list and changes the drawing order.
    const QString first = designer->config().layers.front().id;
    designer->moveLayer(first, -1);
    designer->moveLayer(qr.id, 1);
    EXPECT_EQ(designer->config().layers.front().id, first);
    EXPECT_EQ(designer->config().layers.back().id, qr.id);
    designer->moveLayer(qr.id, -1);
    EXPECT_EQ(designer->config().layers[designer->config().layers.size() - 2].id, qr.id);

    // Deleting the selected layer clears the selection and that layer's text states only.
    const QString other = designer->config().layers.front().id;
    designer->textState(qr.id + "-label");
    designer->textState(qr.id + "-url");
    designer->textState(other + "-label");
    designer->select(qr.id, QStringLiteral("cid"));
    EXPECT_EQ(designer->selectedPart(), "cid");
    designer->deleteLayer(qr.id);
    EXPECT_EQ(designer->selectedId(), "");
    EXPECT_EQ(designer->textStates().size(), 1u);
    EXPECT_EQ(designer->textStates().begin()->first, other + "-label");
}

TEST_F(PassDesigner, LayerRowsShowWhatTheCanvasDraws) {
    PhotoPassConfig design = onStationPrinter();
    design.layers = {PassLayer{.type = QStringLiteral("sticker"), .label = QStringLiteral("Star")},
                     PassLayer{.type = LayerType::qrGroup, .label = QStringLiteral("Code"),
                               .qrMode = QStringLiteral("static")}};
    auto designer = open(design);
    auto *rows = qobject_cast<DesignerLayerModel *>(designer->layers());
    ASSERT_EQ(rows->rowCount(), 2);
    const auto value = [&](int row, DesignerLayerModel::Role role) { return rows->data(rows->index(row), role); };
    // A type the designer does not know is drawn as text and listed by its own name.
    EXPECT_EQ(value(0, DesignerLayerModel::PreviewKindRole), "text");
    EXPECT_EQ(value(0, DesignerLayerModel::TypeNameRole), "sticker");
    EXPECT_EQ(value(0, DesignerLayerModel::IconRole), "layers");
    EXPECT_EQ(value(0, DesignerLayerModel::FirstRole), true);
    EXPECT_EQ(value(1, DesignerLayerModel::LastRole), true);
    EXPECT_EQ(value(1, DesignerLayerModel::QrTagRole), "static");
    const QString qrId = designer->config().layers[1].id;
    EXPECT_EQ(value(1, DesignerLayerModel::QrTextRole),
              QStringLiteral("URL:https://%1/SAMPLE-%2?token=PREVIEW").arg(kShareSiteHost, qrId.left(6).toUpper()));
    EXPECT_EQ(value(1, DesignerLayerModel::CaptionTextRole), qrId.left(6).toUpper());

    // A drag's report is stored, and its row takes the box at once (so a canvas laid out
    // again places the box from it), announcing only the box roles: nothing else redraws.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    designer->setLayerBox(qrId, false, 0.5, 0.25, 0.4, 0.2, 7.0);
    EXPECT_DOUBLE_EQ(designer->config().layers[1].rotation, 7.0);
    EXPECT_EQ(value(1, DesignerLayerModel::RotationRole), 7.0);
    EXPECT_EQ(value(1, DesignerLayerModel::XRole), 0.5);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    const QList<int> boxRoles = changed[0][2].value<QList<int>>();
    EXPECT_TRUE(boxRoles.contains(DesignerLayerModel::RotationRole));
    EXPECT_FALSE(boxRoles.contains(DesignerLayerModel::SelectedRole));
    EXPECT_FALSE(boxRoles.contains(DesignerLayerModel::LabelRole));
    designer->select(qrId, QString());
    EXPECT_EQ(value(1, DesignerLayerModel::RotationRole), 7.0);
    EXPECT_EQ(value(1, DesignerLayerModel::SelectedRole), true);
    designer->select(qrId, QStringLiteral("cid"));
    EXPECT_EQ(value(1, DesignerLayerModel::SelectedRole), false);
    EXPECT_EQ(value(1, DesignerLayerModel::CaptionSelectedRole), true);
}

TEST_F(PassDesigner, PropertyPanelWritesTheSelection) {
    PhotoPassConfig design = onStationPrinter();
    design.layers.clear();
    auto designer = open(design);
    designer->addLayer(LayerType::shape);
    designer->setOpacity(0.5);
    EXPECT_EQ((quint32(designer->config().layers[0].color) >> 24), 128u);
    EXPECT_EQ(designer->config().layers[0].color & 0xFFFFFF, 0);
    EXPECT_EQ(designer->selection().value("opacityText"), "50%");

    // Text fields: made once from the layer, then each change writes the whole text.
    designer->addLayer(LayerType::qrGroup);
    const QString id = designer->config().layers.back().id;
    EXPECT_EQ(designer->textState(id + "-url"), "");
    designer->setQrMode(QStringLiteral("static"));
    designer->setTextState(id + "-url", QStringLiteral("https://example.org"));
    designer->setTextState(id + "-url", QString());
    EXPECT_EQ(designer->config().layers.back().staticUrl, QString()) << "an emptied address stays the empty text";
    designer->setTextState(id + "-label", QStringLiteral("Guest code"));
    EXPECT_EQ(designer->selection().value("header"), "Guest code (QR Code)");

    // The caption has its own size, font and colour.
    designer->select(id, QStringLiteral("cid"));
    designer->setFontSize(0.5);
    designer->setFontFamily(QStringLiteral("Impact"));
    station.dialogs().script(pass_dialogs::colorPicker, qint64(0xFFF57C00));
    await(designer->pickColorFor(false));
    const PassLayer &qr = designer->config().layers.back();
    EXPECT_DOUBLE_EQ(qr.cidFontSize, pass_designer::kMaxFontSize);
    EXPECT_EQ(qr.cidFontFamily, "Impact");
    EXPECT_EQ(qr.cidColor, 0xFFF57C00);
    EXPECT_EQ(designer->selection().value("colorHex"), "#F57C00");
    EXPECT_EQ(designer->selection().value("header"), "Collection ID (Guest code)");
}

TEST_F(PassDesigner, ChosenPicturesAreCopiedAndOnlyOurOwnEarlierCopyIsDeleted) {
    const QString source = QDir(station.home.path()).filePath(QStringLiteral("logo.PNG"));
    ASSERT_TRUE(testing_support::writeFile(source, QByteArray("picture")));
    const QString elsewhere = QDir(station.home.path()).filePath(QStringLiteral(".quillon/theirs.png"));
    ASSERT_TRUE(testing_support::writeFile(elsewhere, "theirs"));
    ensurePhotoPassFolder();

    // An image layer that already points at `previous`, selected; the saved design is the
    // same one, or (keepSaved false) one without pictures.
    const auto designerWith = [&](const QString &previous, bool keepSaved) {
        PhotoPassConfig design = onStationPrinter();
        design.layers = {PassLayer{.type = LayerType::image, .imagePath = previous}};
        auto designer = open(design);
        if (!keepSaved)
            station.print().photoPassConfig.set(onStationPrinter());
        designer->select(designer->config().layers[0].id, QString());
        return designer;
    };
    const auto choose = [&](PassDesignerBackend &designer, const QVariant &path) {
        station.dialogs().script(file_choosers::openFile, path);
        await(designer.pickPicture(false));
        return designer.config().layers[0].imagePath;
    };

    // A file elsewhere that the design pointed at stays, also when reached through "..".
    for (const QString &previous : {elsewhere, folder() + QStringLiteral("/../theirs.png")}) {
        auto designer = designerWith(previous, false);
        const std::optional<QString> copy = choose(*designer, source);
        ASSERT_TRUE(copy.has_value()) << previous.toStdString();
        EXPECT_TRUE(QFile::exists(elsewhere)) << previous.toStdString();
        EXPECT_TRUE(QFileInfo(*copy).fileName().startsWith(QLatin1String("img-")));
        EXPECT_TRUE(copy->endsWith(QLatin1String(".PNG")));
        EXPECT_FALSE(resolveInPhotoPassFolder(*copy).isEmpty());
    }

    // The saved design's picture stays while the unsaved one moves on; a copy made in
    // this session is deleted once replaced.
    const QString saved = QDir(folder()).filePath(QStringLiteral("img-1.png"));
    ASSERT_TRUE(testing_support::writeFile(saved, "saved"));
    auto designer = designerWith(saved, true);
    const std::optional<QString> first = choose(*designer, source);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(QFile::exists(saved)) << "the saved design still shows it";
    const std::optional<QString> replaced = choose(*designer, source);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(*replaced, *first);
    EXPECT_FALSE(QFile::exists(*first));

    // A copy that fails keeps the image and its file; nothing chosen changes nothing.
    EXPECT_EQ(choose(*designer, QDir(station.home.path()).filePath(QStringLiteral("missing.png"))), replaced);
    EXPECT_TRUE(QFile::exists(*replaced));
    EXPECT_EQ(choose(*designer, QVariant()), replaced);
    EXPECT_TRUE(drainSnackBars(*station.scope->notices()).isEmpty());
}

TEST_F(PassDesigner, SaveStoresTheDesignAndCloses) {
    auto designer = open(onStationPrinter());
    designer->addLayer(LayerType::timestamp);
    QSignalSpy closed(designer.get(), &PassDesignerBackend::closeRequested);
    designer->save();

    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(station.print().photoPassConfig.value().toMap(), designer->config().toMap());
    const std::optional<ordered_json> stored =
        station.database().store(PrintController::settingsStoreName).get(QStringLiteral("photoPassConfig"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(PhotoPassConfig::fromMap(*stored).toMap(), designer->config().toMap());
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Photo Pass design saved"});
}

TEST_F(PassDesigner, ASaveTheStoreRefusesSaysSoAndKeepsTheDesignerOpen) {
    auto designer = open(onStationPrinter());
    const ordered_json before = station.print().photoPassConfig.value().toMap();
    designer->addLayer(LayerType::timestamp);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(station.database().path().toUtf8().constData(), &raw), SQLITE_OK);
    const char *refuse = R"SQL(
        CREATE TRIGGER pass_put BEFORE INSERT ON "s:settings" WHEN NEW.rkey = 'photoPassConfig' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;
        CREATE TRIGGER pass_change BEFORE UPDATE ON "s:settings" WHEN OLD.rkey = 'photoPassConfig' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;)SQL";
    ASSERT_EQ(sqlite3_exec(raw, refuse, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    QSignalSpy closed(designer.get(), &PassDesignerBackend::closeRequested);
    designer->save();

    EXPECT_EQ(closed.size(), 0) << "the work stays in the open designer";
    EXPECT_EQ(station.print().photoPassConfig.value().toMap(), before) << "nothing else was changed";
    const QStringList notices = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("Photo Pass design not saved: ")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("disk is full")) << notices[0].toStdString();

    // Once the store takes it again, the same design is saved.
    ASSERT_EQ(sqlite3_exec(raw, "DROP TRIGGER pass_put; DROP TRIGGER pass_change;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    designer->save();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Photo Pass design saved"});
    const std::optional<ordered_json> stored =
        station.database().store(PrintController::settingsStoreName).get(QStringLiteral("photoPassConfig"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(PhotoPassConfig::fromMap(*stored).toMap(), designer->config().toMap());
}

TEST_F(PassDesigner, TemplatesExportAndImport) {
    // The shipped templates, as the installed app finds them beside the program.
    const QByteArray oldAssets = qgetenv("VELLOWAY_ASSETS_DIR");
    qputenv("VELLOWAY_ASSETS_DIR", testing_support::sourcePath("app/assets").toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        if (oldAssets.isEmpty())
            qunsetenv("VELLOWAY_ASSETS_DIR");
        else
            qputenv("VELLOWAY_ASSETS_DIR", oldAssets);
    });
    PhotoPassConfig mine = onStationPrinter();
    mine.name = QStringLiteral("Mine");
    mine.printMode = QStringLiteral("strip");
    auto designer = open(mine);

    // A built-in template keeps this station's printer, size and mode.
    station.dialogs().script(pass_dialogs::templatePicker, 1);
    await(designer->showTemplatePicker());
    EXPECT_EQ(designer->config().name, "Event Badge");
    EXPECT_EQ(designer->config().printerName, kPrinter);
    EXPECT_EQ(designer->config().printSizeName, "1");
    EXPECT_EQ(designer->config().printMode, "strip");

    // An export with an empty name writes nothing and says nothing; spaces are a name.
    const QString target = QDir(station.home.path()).filePath(QStringLiteral("out"));
    station.dialogs().script(pass_dialogs::exportTemplate, QVariantMap{{"name", ""}, {"description", ""}});
    await(designer->exportTemplateFlow());
    EXPECT_FALSE(station.dialogs().opened().contains(file_choosers::saveFile));
    station.dialogs().script(pass_dialogs::exportTemplate, QVariantMap{{"name", "  "}, {"description", "d"}});
    station.dialogs().script(file_choosers::saveFile, target);
    await(designer->exportTemplateFlow());
    EXPECT_TRUE(QFile::exists(target + ".pptemplate"));
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Template exported"});
    EXPECT_EQ(designer->config().name, "Event Badge") << "the entered name goes into the file only";

    // A failed write ends the export quietly.
    station.dialogs().script(pass_dialogs::exportTemplate, QVariantMap{{"name", "x"}, {"description", ""}});
    station.dialogs().script(file_choosers::saveFile, QStringLiteral("/proc/no/such/folder/x"));
    await(designer->exportTemplateFlow());
    EXPECT_TRUE(drainSnackBars(*station.scope->notices()).isEmpty());

    // Import keeps printer, size and mode, and names the design.
    designer->chooseSize(QStringLiteral("3"));
    station.dialogs().script(file_choosers::openFile, target + ".pptemplate");
    await(designer->importTemplateFlow());
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Imported \"  \""});
    EXPECT_EQ(designer->config().printSizeName, "3");
    EXPECT_EQ(designer->config().printMode, "strip");
    EXPECT_EQ(designer->config().description, "d");

    const QString notZip = QDir(station.home.path()).filePath(QStringLiteral("notes.pptemplate"));
    ASSERT_TRUE(testing_support::writeFile(notZip, "hello"));
    const PhotoPassConfig before = designer->config();
    station.dialogs().script(file_choosers::openFile, notZip);
    await(designer->importTemplateFlow());
    const QStringList failure = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(failure.size(), 1);
    EXPECT_TRUE(failure[0].startsWith("Import failed: Exception: Not a template archive")) << failure[0].toStdString();
    EXPECT_EQ(designer->config().toMap(), before.toMap());
}

TEST(PassDesignerRules, ColoursSizesAndSamples) {
    EXPECT_EQ(pass_designer::colorHex(0xFFF57C00), "#F57C00");
    EXPECT_EQ(pass_designer::colorHex(0x80000000), "#000000");
    EXPECT_EQ(pass_designer::parseHex("#1e88e5", 0x7F000000), 0x7F1E88E5);
    for (const char *notHex : {"1E88E", "#GGGGGG", "+1E88E", " 1E88E", "#1E88E5FF"})
        EXPECT_FALSE(pass_designer::parseHex(notHex, 0xFF000000).has_value()) << notHex;
    EXPECT_EQ(pass_designer::withOpacity(0xFF123456, 0.5), 0x80123456);
    EXPECT_EQ(pass_designer::opacityText(0x80123456), "50%");
    EXPECT_EQ(pass_designer::fontSizeText(0.04), "4");
    EXPECT_EQ(pass_designer::previewPixelSize(0.01, 300), 6);
    EXPECT_EQ(pass_designer::previewPixelSize(0.12, 3000), 200);
    EXPECT_EQ(pass_designer::shownFontFamily("Comic Sans"), "Arial");
    // Every family of the Font field previews in a font this station has, never in
    // whatever symbol font fontconfig offers for a name it lacks.
    for (const QString &family : pass_designer::fontFamilies())
        EXPECT_TRUE(QFontDatabase::hasFamily(pass_designer::previewFamily(family))) << family.toStdString();
    if (!QFontDatabase::hasFamily("Impact")) {
        EXPECT_EQ(pass_designer::previewFamily("Impact"), "Liberation Sans Narrow");
    }
    EXPECT_EQ(pass_designer::captionText("ab12"), "AB12");
    EXPECT_EQ(pass_designer::sampleQrText("0f3c9a21-aaaa"),
              QStringLiteral("URL:https://%1/SAMPLE-0F3C9A?token=PREVIEW").arg(kShareSiteHost));
    // A type the designer does not know: listed by its own name, only a label to edit.
    const PassLayer odd{.type = QStringLiteral("sticker"), .label = QStringLiteral("Star")};
    EXPECT_EQ(pass_designer::propertyHeader(odd, false), "Star (sticker)");
    EXPECT_EQ(pass_designer::panelFor(odd.type), pass_designer::Panel::labelOnly);
    EXPECT_EQ(pass_designer::layerIcon(odd.type), "layers");
    EXPECT_EQ(pass_designer::copiedPictureName("bg", 12, "/x/Photo.JpG"), "bg-12.JpG");
}

} // namespace
