// Photo pass template files: archives we write (read back by zipinfo and unzip as an
// outside peer), archives and designs we read, and archives made to do harm.

#include "imaging/pass_template.h"
#include "photopass/raw_zip.h"
#include "platform/app_error.h"
#include "platform/paths.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using testing_support::TempHome;

QByteArray pngBytes(QRgb colour) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray runTool(const QString &tool, const QStringList &arguments) {
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// Every file under a folder, by path relative to it.
QStringList filesUnder(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

QString importFailure(const QByteArray &archive, const QString &folder) {
    try {
        pass_template::importArchive(archive, folder, 1000);
    } catch (const std::exception &error) {
        return failureText(error);
    }
    return QStringLiteral("<imported>");
}

class PassTemplate : public ::testing::Test {
protected:
    TempHome home;
    QString folder = ensurePhotoPassFolder();

    QString picture(const QString &name, QRgb colour) {
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(testing_support::writeFile(path, pngBytes(colour)));
        return path;
    }

    // A design with a background, a first image layer whose file is gone and a second one
    // that exists, for a station with a printer and size of its own.
    PhotoPassConfig designWithPictures() {
        PhotoPassConfig design;
        design.name = QStringLiteral("Kept here");
        design.printerName = QStringLiteral("DS620");
        design.printSizeName = QStringLiteral("4x6");
        design.backgroundImagePath = picture(QStringLiteral("bg-1.png"), qRgb(200, 0, 0));
        PassLayer missing{.type = LayerType::image, .label = QStringLiteral("Gone"),
                          .imagePath = QDir(folder).filePath(QStringLiteral("img-gone.png"))};
        PassLayer present{.type = LayerType::image, .label = QStringLiteral("Logo"),
                          .imagePath = picture(QStringLiteral("img-2.png"), qRgb(0, 0, 200))};
        design.layers.push_back(missing);
        design.layers.push_back(present);
        return design;
    }
};

TEST_F(PassTemplate, ExportWritesEntriesInOrderForUnixToolsAndNoStationKeys) {
    const QString zipinfo = QStandardPaths::findExecutable(QStringLiteral("zipinfo"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (zipinfo.isEmpty() || unzip.isEmpty())
        GTEST_SKIP() << "zipinfo and unzip (package unzip) read the archive as an outside peer";

    const PhotoPassConfig design = designWithPictures();
    const QString path = pass_template::mendExportPath(QDir(home.path()).filePath(QStringLiteral("gala")));
    pass_template::writeFile(path, pass_template::buildArchive(design, QStringLiteral("Gala Night!"), QString(), folder));
    ASSERT_TRUE(path.endsWith(QLatin1String("/gala.pptemplate")));

    const QStringList names = QString::fromUtf8(runTool(zipinfo, {QStringLiteral("-1"), path})).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(names, (QStringList{"images/background.png", "images/layer_0.png", "template.json"}));
    const QStringList listing = QString::fromUtf8(runTool(zipinfo, {QStringLiteral("-l"), path})).split('\n');
    int modes = 0;
    for (const QString &line : listing)
        if (line.endsWith(QLatin1String(".png")) || line.endsWith(QLatin1String(".json"))) {
            EXPECT_TRUE(line.startsWith(QLatin1String("-rw-r--r--"))) << line.toStdString();
            ++modes;
        }
    EXPECT_EQ(modes, 3);
    EXPECT_EQ(runTool(unzip, {"-p", path, "images/layer_0.png"}), pngBytes(qRgb(0, 0, 200)))
        << "layer_0 is the second layer's picture, the first one's file being gone";

    const QString json = QString::fromUtf8(runTool(unzip, {"-p", path, "template.json"}));
    EXPECT_TRUE(json.startsWith(QLatin1String("{\n  \"name\": \"Gala Night!\",\n  \"description\": \"\",\n"
                                              "  \"backgroundImagePath\": \"images/background.png\",\n"
                                              "  \"backgroundColor\": 4294967295,\n  \"printMode\": \"normal\",\n"
                                              "  \"defaultPaid\": true,\n  \"layers\": [")))
        << json.toStdString();
    EXPECT_FALSE(json.contains(QLatin1String("printerName")));
    EXPECT_FALSE(json.contains(QLatin1String("printSizeName")));
    const ordered_json map = ordered_json::parse(json.toStdString());
    const ordered_json &layers = map["layers"];
    ASSERT_EQ(layers.size(), design.layers.size());
    EXPECT_FALSE(layers[layers.size() - 2].contains("imagePath"));
    EXPECT_EQ(layers.back()["imagePath"], "images/layer_0.png");
    EXPECT_EQ(layers.back().begin().key(), "id");
}

TEST_F(PassTemplate, ExportPacksNoFileFromOutsideThePictureFolder) {
    const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("private.png"));
    ASSERT_TRUE(testing_support::writeFile(elsewhere, pngBytes(qRgb(1, 2, 3))));
    picture(QStringLiteral("inside.png"), qRgb(9, 9, 9));
    PhotoPassConfig design{.layers = {}};
    design.backgroundImagePath = elsewhere;
    design.layers.push_back(PassLayer{.type = LayerType::image, .imagePath = folder + QStringLiteral("/../../private.png")});

    const QByteArray archive = pass_template::buildArchive(design, QStringLiteral("x"), QString(), folder);
    const QString path = QDir(home.path()).filePath(QStringLiteral("x.pptemplate"));
    pass_template::writeFile(path, archive);
    const PhotoPassConfig back = pass_template::importFile(path, folder, 5);
    EXPECT_FALSE(back.backgroundImagePath.has_value());
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_FALSE(back.layers[0].imagePath.has_value());
}

TEST_F(PassTemplate, ImportUnpacksNewPicturesAndKeepsTheStationsPrinter) {
    const QByteArray archive =
        pass_template::buildArchive(designWithPictures(), QStringLiteral("Gala"), QStringLiteral("Evening"), folder);
    const QStringList before = filesUnder(folder);

    PhotoPassConfig current{.layers = {}};
    current.printerName = QStringLiteral("Mitsubishi");
    current.printSizeName = QStringLiteral("5x7");
    current.printMode = QStringLiteral("strip");
    // The same archive twice in the same millisecond: two sets of pictures all the same.
    const PhotoPassConfig first = pass_template::applyImport(current, pass_template::importArchive(archive, folder, 77));
    const PhotoPassConfig second = pass_template::importArchive(archive, folder, 77);

    EXPECT_EQ(first.name, "Gala");
    EXPECT_EQ(first.description, "Evening");
    EXPECT_EQ(first.printerName, "Mitsubishi");
    EXPECT_EQ(first.printSizeName, "5x7");
    EXPECT_EQ(first.printMode, "strip");
    EXPECT_EQ(filesUnder(folder).size(), before.size() + 4);
    for (const PhotoPassConfig *design : {&first, &second}) {
        ASSERT_TRUE(design->backgroundImagePath.has_value());
        EXPECT_FALSE(resolveInPhotoPassFolder(*design->backgroundImagePath).isEmpty());
        EXPECT_TRUE(QFileInfo(*design->backgroundImagePath).fileName().startsWith(QLatin1String("bg-")));
        EXPECT_FALSE(design->layers[design->layers.size() - 2].imagePath.has_value());
        EXPECT_EQ(testing_support::readFile(*design->layers.back().imagePath), pngBytes(qRgb(0, 0, 200)));
    }
    EXPECT_NE(first.backgroundImagePath, second.backgroundImagePath);
    EXPECT_NE(first.layers.back().imagePath, second.layers.back().imagePath);
}

TEST_F(PassTemplate, TemplateChoiceAlsoKeepsTheBackgroundAndFillsWhatIsMissing) {
    PhotoPassConfig current{.layers = {}};
    current.backgroundImagePath = QStringLiteral("/mine.png");
    PhotoPassConfig chosen = pass_template::defaultTemplateDesign();
    chosen.printerName = QStringLiteral("From template");
    chosen.backgroundImagePath = QStringLiteral("/theirs.png");

    const PhotoPassConfig picked = pass_template::applyTemplate(current, chosen);
    EXPECT_EQ(picked.backgroundImagePath, "/mine.png");
    EXPECT_EQ(picked.printerName, "From template");
    EXPECT_EQ(picked.name, "Default");
    EXPECT_EQ(picked.layers.size(), 3u);
    EXPECT_EQ(pass_template::applyImport(current, chosen).backgroundImagePath, "/theirs.png");
}

TEST(PassTemplateNames, SuggestedNamesAndChosenPaths) {
    EXPECT_EQ(pass_template::suggestedFileName("Gala Night!"), "gala_night_.pptemplate");
    EXPECT_EQ(pass_template::suggestedFileName("Été-2026_v2"), "_t_-2026_v2.pptemplate");
    const std::pair<const char *, const char *> paths[] = {
        {"/t/a.pptemplate.pptemplate", "/t/a.pptemplate"},
        {"/t/a.pptemplate.pptemplate.pptemplate", "/t/a.pptemplate"},
        {"/t/a", "/t/a.pptemplate"},
        {"/t/a.pptemplate", "/t/a.pptemplate"},
        {"/t/a.PPTEMPLATE", "/t/a.PPTEMPLATE.pptemplate"},
        {"/t/a.zip", "/t/a.zip.pptemplate"},
    };
    for (const auto &[chosen, written] : paths)
        EXPECT_EQ(pass_template::mendExportPath(chosen), written) << chosen;
}

TEST(PassTemplateNames, ExtensionsComeFromTheLastComponent) {
    const std::pair<const char *, const char *> good[] = {
        {"images/background.png", ".png"}, {"images/layer_0.JPEG", ".JPEG"}, {"images/layer_0", ""},
        {"x.tar.gz", ".gz"},               {".webp", ".webp"},
    };
    for (const auto &[name, extension] : good)
        EXPECT_EQ(pass_template::entryExtension(name), extension) << name;
    for (const char *bad :
         {"images/a.p ng", "images/a.", "images/a.png;rm", "images/a.pn\xc3\xa9", "images/bg.p/ng", "a.b/layer"})
        EXPECT_THROW(pass_template::entryExtension(QString::fromUtf8(bad)), AppError) << bad;
    EXPECT_EQ(pass_template::fileExtension("/x/Photo.JPG"), ".JPG");
    EXPECT_EQ(pass_template::fileExtension("/x.d/photo"), "");
}

TEST_F(PassTemplate, UnreadableFilesFailWithTheirReason) {
    const QByteArray design = R"({"name":"N","backgroundImagePath":"images/background.png","layers":[]})";
    struct Case {
        const char *name;
        const char *fileName;
        QByteArray bytes;
        QString failure; // start of the failure text; empty: imports
    };
    const Case cases[] = {
        {"notZip", "t.pptemplate", "plain text", "Exception: Not a template archive"},
        {"noDesign", "t.pptemplate", raw_zip::build({{.name = "other.json", .data = "{}"}}),
         "Exception: No template.json found in archive"},
        {"badUtf8", "t.pptemplate", raw_zip::build({{.name = "template.json", .data = "{\"name\":\"\xff\"}"}}),
         "Exception: template.json is not valid UTF-8"},
        {"notAnObject", "t.pptemplate", raw_zip::build({{.name = "template.json", .data = "[1]"}}),
         "Exception: template.json does not hold a design"},
        {"wrongFieldType", "t.pptemplate", raw_zip::build({{.name = "template.json", .data = R"({"layers":3})"}}), "\"layers\""},
        // Only a lower-case ".json" is a plain design; anything else is read as an archive.
        {"upperCaseJson", "t.JSON", design, "Exception: Not a template archive"},
        {"plainJson", "t.json", design, ""},
        {"missingBackgroundEntry", "t.pptemplate", raw_zip::build({{.name = "template.json", .data = design}}), ""},
    };
    for (const Case &c : cases) {
        const QString path = QDir(home.path()).filePath(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(testing_support::writeFile(path, c.bytes));
        QString failure;
        std::optional<PhotoPassConfig> imported;
        try {
            imported = pass_template::importFile(path, folder, 1);
        } catch (const std::exception &error) {
            failure = failureText(error);
        }
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(imported) << c.name << ": " << failure.toStdString();
            EXPECT_EQ(imported->name, "N") << c.name;
        } else {
            EXPECT_TRUE(failure.contains(c.failure)) << c.name << ": " << failure.toStdString();
        }
    }
    // The plain design keeps its path as it stands; the archive had no such entry.
    EXPECT_EQ(pass_template::importFile(QDir(home.path()).filePath("t.json"), folder, 1).backgroundImagePath,
              "images/background.png");
    EXPECT_FALSE(pass_template::importFile(QDir(home.path()).filePath("t.pptemplate"), folder, 1).backgroundImagePath);
    EXPECT_TRUE(filesUnder(folder).isEmpty());
}

TEST_F(PassTemplate, HostileArchivesWriteNothingAndSayWhy) {
    const QByteArray png = pngBytes(qRgb(1, 1, 1));
    const auto designNaming = [](const char *entry) {
        return QByteArray(R"({"name":"h","backgroundImagePath":")") + entry + R"(","layers":[]})";
    };
    std::vector<raw_zip::Entry> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({.name = "images/e" + QByteArray::number(i), .data = "x"});
    many.push_back({.name = "template.json", .data = designNaming("images/e0")});

    struct Case {
        const char *name;
        QByteArray archive;
        QString failure;
    };
    const Case cases[] = {
        {"tooManyEntries", raw_zip::build(many), "more than 1000 entries"},
        {"inflatesPastTheBound",
         raw_zip::build({{.name = "images/bomb.png", .deflated = raw_zip::deflatedZeros(201ll << 20), .declaredSize = 100,
                          .crc = 1},
                         {.name = "template.json", .data = designNaming("images/bomb.png")}}),
         "Exception: "},
        {"climbingName", raw_zip::build({{.name = "../../x.png", .data = png},
                                         {.name = "template.json", .data = designNaming("../../x.png")}}),
         "unsafe name"},
        {"climbingThroughAFile",
         raw_zip::build({{.name = "images/a.png/../../../evil", .data = png},
                         {.name = "template.json", .data = designNaming("images/a.png/../../../evil")}}),
         "unsafe name"},
        {"slashInExtension", raw_zip::build({{.name = "images/bg.p/ng", .data = png},
                                             {.name = "template.json", .data = designNaming("images/bg.p/ng")}}),
         "unusable extension"},
        {"link", raw_zip::build({{.name = "images/link.png", .data = "/etc/passwd", .unixMode = 0120777},
                                 {.name = "template.json", .data = designNaming("images/link.png")}}),
         "not a plain file"},
    };
    const QStringList homeBefore = filesUnder(home.path());
    for (const Case &c : cases) {
        const QString failure = importFailure(c.archive, folder);
        EXPECT_TRUE(failure.startsWith(QLatin1String("Exception: ")) && failure.contains(c.failure))
            << c.name << ": " << failure.toStdString();
        EXPECT_EQ(filesUnder(home.path()), homeBefore) << c.name;
    }
}

// Designs that are too big, too deep or too many layers, in both kinds of file, through the
// import the designer runs.
TEST_F(PassTemplate, OversizedDesignsAreRefusedBeforeTheyAreReadWhole) {
    const auto layers = [](int count, const QByteArray &layer) {
        QByteArray list = "[";
        for (int i = 0; i < count; ++i)
            list += (i ? "," : "") + layer;
        return list + "]";
    };
    const QByteArray picture = R"({"type": "image", "imagePath": "images/layer_0.png"})";
    const QByteArray tooManyLayers = R"({"name": "many", "layers": )" + layers(20'000, picture) + "}";
    const QByteArray tooDeep = R"({"name": "deep", "layers": [{"text": )" + QByteArray(100'000, '[') +
                               QByteArray(100'000, ']') + "}]}";
    const QByteArray bigPlain = R"({"name": "big", "description": ")" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
    // 40 MiB of "[" that deflate to a few dozen KB, honest about their size.
    const qint64 bracketBytes = 40ll << 20;
    struct Case {
        const char *name;
        const char *fileName;
        QByteArray bytes;
        QString failure;
    };
    const Case cases[] = {
        {"archive: 40 MiB of brackets", "t.pptemplate",
         raw_zip::build({{.name = "template.json", .deflated = raw_zip::deflatedRepeat('[', bracketBytes),
                          .declaredSize = bracketBytes, .crc = 1}}),
         "Exception: template.json is larger than 2 MiB"},
        {"archive: 20,000 layers naming one empty picture", "t.pptemplate",
         raw_zip::build({{.name = "images/layer_0.png", .data = ""}, {.name = "template.json", .data = tooManyLayers}}),
         "Exception: template.json has more than 200 layers"},
        {"archive: a value nested 100,000 deep", "t.pptemplate",
         raw_zip::build({{.name = "images/layer_0.png", .data = ""}, {.name = "template.json", .data = tooDeep}}),
         "Exception: template.json: values are nested deeper than 32 levels"},
        {"archive: a layer of the wrong kind", "t.pptemplate",
         raw_zip::build({{.name = "images/layer_0.png", .data = ""},
                         {.name = "template.json", .data = R"({"layers": [{"imagePath": "images/layer_0.png", "x": "left"}]})"}}),
         "\"x\""},
        {"design: larger than 2 MiB", "t.json", bigPlain, "exceeds the limit of 2097152"},
        {"design: 20,000 layers", "t.json", tooManyLayers, "Exception: The design file has more than 200 layers"},
        {"design: a value nested 100,000 deep", "t.json", tooDeep,
         "Exception: The design file: values are nested deeper than 32 levels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(home.path()).filePath(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(testing_support::writeFile(path, c.bytes));
        QString failure;
        try {
            pass_template::importFile(path, folder, 1);
            failure = QStringLiteral("<imported>");
        } catch (const std::exception &error) {
            failure = failureText(error);
        }
        EXPECT_TRUE(failure.contains(c.failure)) << failure.left(300).toStdString();
        EXPECT_TRUE(filesUnder(folder).isEmpty()) << "nothing is unpacked";
    }
}

TEST_F(PassTemplate, APictureIsUnpackedOnceHoweverManyLayersNameIt) {
    const QByteArray png = pngBytes(qRgb(9, 9, 9));
    QByteArray design = R"({"name": "Wall", "backgroundImagePath": "images/layer_0.png", "layers": [)";
    for (int i = 0; i < pass_template::kMaxLayers; ++i)
        design += QByteArray(i ? "," : "") + R"({"type": "image", "imagePath": "images/layer_0.png"})";
    design += "]}";
    const PhotoPassConfig imported = pass_template::importArchive(
        raw_zip::build({{.name = "images/layer_0.png", .data = png}, {.name = "template.json", .data = design}}), folder, 40);

    // One copy for the layers, and the background's own.
    EXPECT_EQ(filesUnder(folder), (QStringList{"bg-40.png", "img-40.png"}));
    ASSERT_EQ(imported.layers.size(), size_t(pass_template::kMaxLayers));
    for (const PassLayer &layer : imported.layers)
        EXPECT_EQ(layer.imagePath, QDir(folder).filePath("img-40.png"));
    EXPECT_EQ(imported.backgroundImagePath, QDir(folder).filePath("bg-40.png"));
    EXPECT_EQ(testing_support::readFile(QDir(folder).filePath("img-40.png")), png);
}

TEST(PassTemplateAssets, BuiltInTemplatesStartWithDefaultAndSkipBrokenFiles) {
    TempHome home;
    const QString assets = QDir(home.path()).filePath("assets");
    const QString folder = QDir(assets).filePath("config/photo_pass_templates");
    EXPECT_EQ(pass_template::builtInTemplates(assets).size(), 1u) << "no template folder: only Default";

    ASSERT_TRUE(testing_support::writeFile(folder + "/b.json", R"({"name":"","description":"","layers":[{},{}]})"));
    ASSERT_TRUE(testing_support::writeFile(folder + "/a.json", R"({"name":"Gala","description":"Evening"})"));
    ASSERT_TRUE(testing_support::writeFile(folder + "/c.json", "{broken"));
    ASSERT_TRUE(testing_support::writeFile(folder + "/d.txt", R"({"name":"not a template"})"));
    const std::vector<PhotoPassConfig> templates = pass_template::builtInTemplates(assets);
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(pass_template::cardTitle(templates[0]), "Default");
    EXPECT_EQ(pass_template::cardSubtitle(templates[0]), "Title + QR + Footer");
    EXPECT_EQ(pass_template::cardTitle(templates[1]), "Gala");
    EXPECT_EQ(pass_template::cardTitle(templates[2]), "Untitled");
    EXPECT_EQ(pass_template::cardSubtitle(templates[2]), "2 layers");
}

TEST(PassTemplateAssets, ShippedTemplatesAllLoad) {
    const QString assets = testing_support::sourcePath("app/assets");
    const std::vector<PhotoPassConfig> templates = pass_template::builtInTemplates(assets);
    EXPECT_GE(templates.size(), 3u);
    for (const PhotoPassConfig &design : templates) {
        EXPECT_FALSE(design.name.isEmpty());
        EXPECT_FALSE(design.printerName.has_value()) << "a template names no station's printer";
    }
}

} // namespace
