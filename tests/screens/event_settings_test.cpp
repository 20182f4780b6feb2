// An event's settings screen through its backends, over a started station with real
// stores and folders, and scripted dialogs.
#include "station.h"

#include "ui/events/event_dialogs.h"
#include "ui/events/event_settings_backend.h"

#include "platform/paths.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;

namespace {

class EventSettings : public ::testing::Test {
protected:
    template <typename Backend>
    std::unique_ptr<Backend> attach(std::unique_ptr<Backend> backend) {
        backend->setScope(station.scope.get());
        backend->componentComplete();
        return backend;
    }
    std::unique_ptr<EventSettingsBackend> openScreen(const QString &code) {
        auto screen = std::make_unique<EventSettingsBackend>();
        screen->setEvent({{QStringLiteral("eventcode"), code}, {QStringLiteral("name"), code}});
        return attach(std::move(screen));
    }
    std::unique_ptr<PhotoPassOverridesBackend> openCard(const QString &code) {
        auto card = std::make_unique<PhotoPassOverridesBackend>();
        card->setEventcode(code);
        return attach(std::move(card));
    }
    std::optional<nlohmann::ordered_json> storedOverrides(const QString &code) {
        return station.database().store(PhotoController::passOverridesStore).get(code);
    }

    Station station;
};

TEST_F(EventSettings, PassOverridesLoadOnceAndAreStoredOnlyBySave) {
    // Without a record the switch follows the design's default, and nothing is stored.
    PhotoPassConfig design = station.print().photoPassConfig.value();
    design.defaultPaid = false;
    station.print().photoPassConfig.set(design);
    auto card = openCard(QStringLiteral("GALA"));
    ASSERT_TRUE(card->loaded());
    EXPECT_FALSE(card->paid());
    EXPECT_EQ(card->displayName(), QString());
    card->setPaid(true);
    EXPECT_FALSE(storedOverrides(QStringLiteral("GALA")).has_value());

    // Leaving without Save and coming back: the stored value (none) shows again.
    card = openCard(QStringLiteral("GALA"));
    EXPECT_FALSE(card->paid());

    // Save stores the switch; a name is trimmed.
    card->setPaid(true);
    card->setDisplayName(QStringLiteral("  Gala Night "));
    card->save();
    EXPECT_EQ(*storedOverrides(QStringLiteral("GALA")), (nlohmann::ordered_json{{"isPaid", true}, {"displayName", "Gala Night"}}));
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"Photo Pass overrides saved"});
    // The field shows the name as stored.
    EXPECT_EQ(card->displayName(), QStringLiteral("Gala Night"));

    // A blank name keeps the stored one; the paid flag is written on every save.
    card = openCard(QStringLiteral("GALA"));
    EXPECT_TRUE(card->paid());
    EXPECT_EQ(card->displayName(), QStringLiteral("Gala Night"));
    card->setDisplayName(QStringLiteral("   "));
    card->setPaid(false);
    card->save();
    EXPECT_EQ(*storedOverrides(QStringLiteral("GALA")), (nlohmann::ordered_json{{"isPaid", false}, {"displayName", "Gala Night"}}));
    // The blanks give way to the name kept.
    EXPECT_EQ(card->displayName(), QStringLiteral("Gala Night"));
    card = openCard(QStringLiteral("GALA"));
    EXPECT_EQ(card->displayName(), QStringLiteral("Gala Night"));
    EXPECT_FALSE(card->paid());

    // A card loads once: a change stored elsewhere afterwards does not replace what it shows.
    card->setDisplayName(QStringLiteral("Typed"));
    station.photos().setPhotoPassOverrides(QStringLiteral("GALA"), QStringLiteral("From the API"), true);
    card->setEventcode(QStringLiteral("GALA"));
    EXPECT_EQ(card->displayName(), QStringLiteral("Typed"));
}

TEST_F(EventSettings, TheCopyFolderFollowsTheChooserAndRefusesUnsafeFolders) {
    const QString code = QStringLiteral("GALA");
    auto screen = openScreen(code);
    EXPECT_EQ(screen->mirrorPath(), QString());
    DialogService &dialogs = station.dialogs();

    // A chosen folder is stored and shown; the chooser may answer a file URL.
    QTemporaryDir outside(station.home.path() + QStringLiteral("/Pictures-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    const QString folder = outside.path() + QStringLiteral("/copies");
    QDir().mkpath(folder);
    dialogs.script(event_dialogs::folderChooser, QUrl::fromLocalFile(folder).toString());
    await(screen->chooseFolderFlow());
    EXPECT_EQ(screen->mirrorPath(), folder);
    EXPECT_EQ(station.photos().getMirrorPath(code), std::optional<QString>(folder));

    // The home folder, a hidden folder, or a link into one, a system folder, a folder
    // outside the home folder and the mount points, the station's data folder: refused
    // with the snack bar, and the folder stored before stays.
    const QString hidden = station.home.path() + QStringLiteral("/.config/autostart");
    QDir().mkpath(hidden);
    const QString link = outside.path() + QStringLiteral("/innocent");
    ASSERT_TRUE(QFile::link(hidden, link));
    QTemporaryDir elsewhere;
    for (const QString &refused : {station.home.path(), hidden, link, QStringLiteral("/etc"), elsewhere.path(), dataFolder()}) {
        SCOPED_TRACE(refused.toStdString());
        dialogs.script(event_dialogs::folderChooser, refused);
        await(screen->chooseFolderFlow());
        EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{EventSettingsBackend::refusedFolderText});
        EXPECT_EQ(station.photos().getMirrorPath(code), std::optional<QString>(folder));
        EXPECT_EQ(screen->mirrorPath(), folder);
    }

    // A cancelled chooser clears the copy folder.
    dialogs.script(event_dialogs::folderChooser, QVariant());
    await(screen->chooseFolderFlow());
    EXPECT_EQ(station.photos().getMirrorPath(code), std::nullopt);
    EXPECT_EQ(screen->mirrorPath(), QString());

    // A chooser answered after the screen closed stores nothing.
    QVariant late;
    int request = 0;
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { request = id; });
    QCoro::Task<void> choosing = screen->chooseFolderFlow();
    ASSERT_NE(request, 0);
    screen.reset();
    dialogs.complete(request, folder);
    await(std::move(choosing));
    EXPECT_EQ(station.photos().getMirrorPath(code), std::nullopt);
}

TEST_F(EventSettings, OverrideCountIsReadAgainAfterTheDialogAndEachEventShowsItsOwn) {
    station.photos().setSizeOverride(QStringLiteral("A"), QStringLiteral("1800x1200"), QStringLiteral("1200x1800:r"));
    station.photos().setMirrorPath(QStringLiteral("A"), QStringLiteral("/srv/a-copies"));
    auto a = openScreen(QStringLiteral("A"));
    EXPECT_EQ(a->sizeOverridesText(), QStringLiteral("1 override(s)"));
    EXPECT_EQ(a->mirrorPath(), QStringLiteral("/srv/a-copies"));

    // The size override dialog stores its own changes; closing it reads the count again.
    QObject::connect(&station.dialogs(), &DialogService::requested,
                     [&](int id, const QString &kind, const QVariantMap &arguments) {
                         if (kind != event_dialogs::sizeOverrides)
                             return;
                         EXPECT_EQ(arguments.value(QStringLiteral("eventcode")), QVariant(QStringLiteral("A")));
                         station.photos().setSizeOverride(QStringLiteral("A"), QStringLiteral("1000x1000"),
                                                          QStringLiteral("1200x1800"));
                         station.dialogs().complete(id, QVariant());
                     });
    await(a->configureSizeOverridesFlow());
    EXPECT_EQ(a->sizeOverridesText(), QStringLiteral("2 override(s)"));
    station.photos().clearSizeOverrides(QStringLiteral("A"));
    a->reload();
    EXPECT_EQ(a->sizeOverridesText(), QStringLiteral("None configured"));

    // Another event's screen (Back from A's settings to B's) shows B's values, not A's.
    auto b = openScreen(QStringLiteral("B"));
    EXPECT_EQ(b->mirrorPath(), QString());
    EXPECT_EQ(b->sizeOverridesText(), QStringLiteral("None configured"));
    station.photos().setPhotoPassOverrides(QStringLiteral("A"), QStringLiteral("A's name"), false);
    auto cardB = openCard(QStringLiteral("B"));
    EXPECT_EQ(cardB->displayName(), QString());
    EXPECT_TRUE(cardB->paid());
}

} // namespace
