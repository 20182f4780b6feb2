// The "Print Size Overrides" dialog over a started station: real SQLite, the real photo
// controller and the print road's matching.

#include "station.h"

#include "ui/events/size_override_backend.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

using namespace screens_test;
using testing_support::await;

namespace {

const QString kEvent = QStringLiteral("EV");

class SizeOverrides : public ::testing::Test {
protected:
    Station station;

    std::unique_ptr<SizeOverrideBackend> open(const QString &event = kEvent) {
        auto dialog = std::make_unique<SizeOverrideBackend>();
        dialog->setScope(station.scope.get());
        dialog->setEventcode(event);
        dialog->componentComplete();
        return dialog;
    }
    QMap<QString, QString> stored(const QString &event = kEvent) { return station.photos().getSizeOverrides(event); }
    bool recordExists(const QString &event) {
        return station.database().store(PhotoController::sizeOverridesStore).get(event).has_value();
    }
    static QStringList subtitles(const SizeOverrideBackend &dialog) {
        QStringList texts;
        for (const QVariant &row : dialog.rows())
            texts << row.toMap().value(QStringLiteral("size")).toString() + QStringLiteral(": ") +
                         row.toMap().value(QStringLiteral("subtitle")).toString();
        return texts;
    }
    // The target picker for `size` as `choose` leaves it, answered as the operator would:
    // "Apply" while it has a value, else "Cancel" (Apply is disabled then).
    static void answerPicker(SizeOverrideBackend &dialog, const QString &size,
                             const std::function<void(SpoofSizePicker &)> &choose) {
        SpoofSizePicker picker;
        picker.openFor(size);
        choose(picker);
        dialog.scope()->dialogs()->script(size_override_dialogs::spoofSizePicker,
                                          picker.value().isEmpty() ? QVariant() : QVariant(picker.value()));
        await(dialog.pickOverrideFlow(size));
        EXPECT_EQ(dialog.scope()->dialogs()->opened().last(), size_override_dialogs::spoofSizePicker);
    }
    // Applies the picker for `size` with preset `preset`.
    static void pick(SizeOverrideBackend &dialog, const QString &size, int preset, bool rotate = false) {
        answerPicker(dialog, size, [&](SpoofSizePicker &picker) {
            picker.selectPreset(preset);
            picker.setRotate(rotate);
        });
    }
    // "Add" of the custom entry with these fields: true when it answers (and closes), false
    // when it stays open.
    static bool addCustom(SizeOverrideBackend &dialog, const QString &photoWidth, const QString &photoHeight,
                          const QString &targetWidth, const QString &targetHeight) {
        const QStringList pair = SizeOverrideBackend::customOverride(photoWidth, photoHeight, targetWidth, targetHeight);
        if (pair.size() != 2)
            return false;
        dialog.scope()->dialogs()->script(size_override_dialogs::customOverride, pair);
        await(dialog.customOverrideFlow());
        return true;
    }
};

TEST_F(SizeOverrides, EachActionStoresAtOnceAndTheListFollows) {
    using Overrides = QMap<QString, QString>;
    const struct Case {
        const char *name;
        QList<QSize> photos;
        Overrides before;
        std::function<void(SizeOverrideBackend &)> act;
        Overrides after;
        QStringList rows;
        bool clearAllShown;
    } cases[] = {
        {"an event without photos lists none; Clear All only with overrides", {}, {}, {}, {}, {}, false},
        {"overrides without photos still show Clear All", {}, {{"1800x1200", "1200x1800"}}, {},
         {{"1800x1200", "1200x1800"}}, {}, true},
        {"an unlisted key shows Clear All, which removes it", {QSize(1800, 1200)}, {{"999x999", "1200x1800"}},
         [](SizeOverrideBackend &d) {
             EXPECT_TRUE(d.hasOverrides());
             d.clearAll();
         },
         {}, {"1800x1200: No override"}, false},
        {"6x4 and 4x6 at 300 dpi store the same value", {QSize(1800, 1200), QSize(1200, 1800)}, {},
         [](SizeOverrideBackend &d) {
             pick(d, "1800x1200", 6);
             pick(d, "1200x1800", 0);
         },
         {{"1800x1200", "1800x1200"}, {"1200x1800", "1800x1200"}},
         {"1200x1800: Spoofed to: 1800x1200", "1800x1200: Spoofed to: 1800x1200"}, true},
        {"a turned preset stores :r and shows (rotated)", {QSize(1800, 1200)}, {},
         [](SizeOverrideBackend &d) { pick(d, "1800x1200", 1, true); }, {{"1800x1200", "1200x1800:r"}},
         {"1800x1200: Spoofed to: 1200x1800 (rotated)"}, true},
        {"custom with only a width gives nothing", {QSize(1800, 1200)}, {},
         [](SizeOverrideBackend &d) {
             answerPicker(d, "1800x1200", [](SpoofSizePicker &picker) {
                 picker.chooseCustom();
                 EXPECT_TRUE(picker.rotateEnabled()); // before any digit is typed
                 picker.setWidth("1800");
                 EXPECT_TRUE(picker.value().isEmpty()); // Apply stays disabled
             });
         },
         {}, {"1800x1200: No override"}, false},
        {"custom dimensions, turned", {QSize(1800, 1200)}, {},
         [](SizeOverrideBackend &d) {
             answerPicker(d, "1800x1200", [](SpoofSizePicker &picker) {
                 picker.selectPreset(3);
                 picker.setCustom(true); // clears the preset
                 EXPECT_EQ(picker.preset(), -1);
                 picker.setWidth("01240");
                 picker.setHeight("1844");
                 picker.setRotate(true);
             });
         },
         {{"1800x1200", "1240x1844:r"}}, {"1800x1200: Spoofed to: 1240x1844 (rotated)"}, true},
        {"edit then Apply replaces, starting from an empty picker", {QSize(1800, 1200)}, {{"1800x1200", "1200x1800"}},
         [](SizeOverrideBackend &d) {
             answerPicker(d, "1800x1200", [](SpoofSizePicker &picker) {
                 EXPECT_EQ(picker.preset(), -1);
                 EXPECT_FALSE(picker.rotate());
                 picker.selectPreset(2);
             });
         },
         {{"1800x1200", "2400x1800"}}, {"1800x1200: Spoofed to: 2400x1800"}, true},
        {"edit then Cancel keeps", {QSize(1800, 1200)}, {{"1800x1200", "1200x1800"}},
         [](SizeOverrideBackend &d) {
             d.scope()->dialogs()->script(size_override_dialogs::spoofSizePicker, QVariant());
             await(d.pickOverrideFlow("1800x1200"));
         },
         {{"1800x1200", "1200x1800"}}, {"1800x1200: Spoofed to: 1200x1800"}, true},
        {"removing the last override removes Clear All", {QSize(1800, 1200)}, {{"1800x1200", "1200x1800"}},
         [](SizeOverrideBackend &d) { d.removeOverride("1800x1200"); }, {}, {"1800x1200: No override"}, false},
        {"a zero dimension is refused and the row stays", {QSize(1800, 1200)}, {{"1800x1200", "1200x1800"}},
         [](SizeOverrideBackend &d) { EXPECT_TRUE(addCustom(d, "1800", "1200", "0", "1200")); },
         {{"1800x1200", "1200x1800"}}, {"1800x1200: Spoofed to: 1200x1800"}, true},
        {"typed leading zeros are dropped", {QSize(1800, 1200)}, {},
         [](SizeOverrideBackend &d) { EXPECT_TRUE(addCustom(d, "01800", "1200", "1200", "001800")); },
         {{"1800x1200", "1200x1800"}}, {"1800x1200: Spoofed to: 1200x1800"}, true},
        {"a custom entry with an empty field stays open and stores nothing", {QSize(1800, 1200)}, {},
         [](SizeOverrideBackend &d) { EXPECT_FALSE(addCustom(d, "1800", " ", "1200", "1800")); }, {},
         {"1800x1200: No override"}, false},
        {"an answer after the dialog closed stores nothing", {QSize(1800, 1200)}, {},
         [](SizeOverrideBackend &d) {
             // The picker is open (no window answers it) when the overrides dialog closes.
             DialogService &dialogs = *d.scope()->dialogs();
             int request = 0;
             const QMetaObject::Connection seen = QObject::connect(
                 &dialogs, &DialogService::requested, [&request](int id, const QString &, const QVariantMap &) { request = id; });
             QCoro::Task<void> flow = d.pickOverrideFlow("1800x1200");
             QObject::disconnect(seen);
             ASSERT_NE(request, 0);
             d.setActive(false);
             dialogs.complete(request, QStringLiteral("1800x1200"));
             await(std::move(flow));
         },
         {}, {"1800x1200: No override"}, false},
    };
    int photo = 0, eventNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has an event of its own.
        const QString event = QStringLiteral("E%1").arg(++eventNumber);
        station.addEvent(event);
        for (const QSize &size : c.photos)
            station.addPhoto(event, QStringLiteral("p%1").arg(++photo), size.width(), size.height());
        for (auto it = c.before.cbegin(); it != c.before.cend(); ++it)
            station.photos().setSizeOverride(event, it.key(), it.value());

        auto dialog = open(event);
        EXPECT_FALSE(dialog->loading());
        if (c.photos.isEmpty()) {
            EXPECT_TRUE(dialog->rows().isEmpty()); // "No photos in this event yet."
        }
        if (c.act)
            c.act(*dialog);
        EXPECT_EQ(stored(event), c.after);
        EXPECT_EQ(recordExists(event), !c.after.isEmpty());
        EXPECT_EQ(subtitles(*dialog), c.rows);
        EXPECT_EQ(dialog->hasOverrides(), c.clearAllShown);
    }
}

TEST_F(SizeOverrides, TypedLeadingZerosStillMatchThePhoto) {
    station.addPhoto(kEvent, QStringLiteral("wide"), 1800, 1200);
    auto dialog = open();
    ASSERT_TRUE(addCustom(*dialog, QStringLiteral("01800"), QStringLiteral("1200"), QStringLiteral("1200"),
                          QStringLiteral("1800")));
    const Photo wide = *station.photos().getPhoto(QStringLiteral("wide"));
    const QMap<QString, QString> overrides = stored();
    const nlohmann::ordered_json info = await(station.print().getDebugPrintInfo(wide, overrides));
    EXPECT_EQ(info["spoof_source"], "Event Override");
    EXPECT_EQ(info["spoof_from"], "1800x1200");
    EXPECT_EQ(info["spoof_to"], "1200x1800");
}

TEST_F(SizeOverrides, AStorageFailureIsLoggedAndEndsTheActionWithoutAReload) {
    station.addPhoto(kEvent, QStringLiteral("wide"), 1800, 1200);
    station.photos().setSizeOverride(kEvent, QStringLiteral("1800x1200"), QStringLiteral("1200x1800"));
    auto dialog = open();
    int loads = 0;
    QObject::connect(dialog.get(), &SizeOverrideBackend::loaded, [&] { ++loads; });

    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(station.home.dataFolder() + QStringLiteral("/.velloway.db")).constData(),
                           &raw),
              SQLITE_OK);
    const char *refuse = R"SQL(
        CREATE TRIGGER refuse_put BEFORE INSERT ON "s:size-overrides" BEGIN SELECT RAISE(ABORT, 'disk full'); END;
        CREATE TRIGGER refuse_change BEFORE UPDATE ON "s:size-overrides" BEGIN SELECT RAISE(ABORT, 'disk full'); END;
        CREATE TRIGGER refuse_delete BEFORE DELETE ON "s:size-overrides" BEGIN SELECT RAISE(ABORT, 'disk full'); END;)SQL";
    ASSERT_EQ(sqlite3_exec(raw, refuse, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    testing_support::LogCapture log;
    const QStringList before = subtitles(*dialog);
    EXPECT_NO_THROW(pick(*dialog, QStringLiteral("1800x1200"), 2));
    EXPECT_NO_THROW(dialog->removeOverride(QStringLiteral("1800x1200")));
    EXPECT_NO_THROW(dialog->clearAll());
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(subtitles(*dialog), before);
    EXPECT_EQ(stored(), (QMap<QString, QString>{{"1800x1200", "1200x1800"}}));
    for (const char *line : {"Failed to set size override", "Failed to remove size override",
                             "Failed to clear size overrides"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

} // namespace
