// The printer settings dialog, with a widget application of its own (offscreen).
#include "options_dialog.h"
#include "printing_channel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace host;

namespace {

// Paper sizes are in hundredths of a millimetre. The queue's default media is 4x6, and there is
// one choice option for colour.
QueueInfo sampleQueue() {
    QueueInfo queue;
    queue.name = QStringLiteral("Photo");
    const struct {
        const char *media;
        const char *name;
        int code, w, l;
    } papers[] = {{"na_index-4x6_4x6in", "4x6", 40001, 10160, 15240},
                  {"na_5x7_5x7in", "5x7", 40002, 12700, 17780},
                  {"iso_a4_210x297mm", "A4", 9, 21000, 29700}};
    for (const auto &p : papers) {
        PaperEntry e;
        e.media = p.media;
        e.name = QString::fromLatin1(p.name);
        e.code = p.code;
        e.width = p.w;
        e.length = p.l;
        queue.papers.append(e);
    }
    queue.defaultMedia = "na_index-4x6_4x6in";
    ChoiceOption colour;
    colour.name = "print-color-mode";
    colour.label = QStringLiteral("Color mode");
    colour.values = {{"color", QStringLiteral("Color")}, {"monochrome", QStringLiteral("Grayscale")}};
    colour.defaultValue = "color";
    queue.choices.append(colour);
    return queue;
}

// Selects 5x7 by its code 40002, along with orientation 2, three copies and a monochrome colour
// mode.
DeviceMode sampleStart() {
    DeviceMode start;
    start.fields = DeviceMode::kOrientationField | DeviceMode::kCopiesField | DeviceMode::kPaperSizeField;
    start.paperSize = 40002;
    start.orientation = 2;
    start.copies = 3;
    start.setOption("print-color-mode", "monochrome");
    return start;
}

// Returns the first visible settings dialog among the top-level widgets, or null when none is
// open. The presenter tests use it to wait for the dialog to open and to close.
OptionsDialog *openDialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<OptionsDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Widgets are found by object name, and each choice's combo box is named after its option. After
// switching to A4, deviceMode reports the paper in tenths of a millimetre: 21000 and 29700 become
// 2100 and 2970. The orientation, left untouched, stays 2.
TEST(OptionsDialogTest, StartsFromTheGivenSettingsAndGivesBackTheChosenOnes) {
    OptionsDialog dialog(sampleQueue(), sampleStart());
    auto *media = dialog.findChild<QComboBox *>(QStringLiteral("media"));
    auto *orientation = dialog.findChild<QComboBox *>(QStringLiteral("orientation"));
    auto *copies = dialog.findChild<QSpinBox *>(QStringLiteral("copies"));
    auto *colour = dialog.findChild<QComboBox *>(QStringLiteral("print-color-mode"));
    ASSERT_TRUE(media && orientation && copies && colour);
    EXPECT_EQ(media->currentText(), QStringLiteral("5x7"));
    EXPECT_EQ(orientation->currentData().toInt(), 2);
    EXPECT_EQ(copies->value(), 3);
    EXPECT_EQ(colour->currentData().toByteArray(), "monochrome");

    media->setCurrentIndex(2);
    copies->setValue(7);
    colour->setCurrentIndex(0);
    const DeviceMode chosen = dialog.deviceMode();
    EXPECT_EQ(chosen.paperSize, 9);
    EXPECT_EQ(chosen.paperWidth, 2100);
    EXPECT_EQ(chosen.paperLength, 2970);
    EXPECT_EQ(chosen.option("media"), "iso_a4_210x297mm");
    EXPECT_EQ(chosen.copies, 7);
    EXPECT_EQ(chosen.orientation, 2);
    EXPECT_EQ(chosen.option("print-color-mode"), "color");
    EXPECT_TRUE(DeviceMode::fromBytes(chosen.toBytes()).has_value());
}

// With an empty mode, the dialog shows the queue's default media and each choice's default value.
TEST(OptionsDialogTest, WithoutStartSettingsTheQueueDefaultsShow) {
    OptionsDialog dialog(sampleQueue(), DeviceMode{});
    EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("media"))->currentText(), QStringLiteral("4x6"));
    EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("print-color-mode"))->currentData().toByteArray(), "color");
}

// The presenter answers through the callback. Cancel gives an empty inner optional, and Ok gives
// the start settings unchanged. Each round waits for the dialog to close, so the next round cannot
// find the previous dialog.
TEST(OptionsDialogTest, ThePresenterAnswersNothingOnCancelAndTheSettingsOnOk) {
    const auto presenter = dialogOptionsPresenter();
    for (const bool ok : {false, true}) {
        std::optional<std::optional<DeviceMode>> answer;
        presenter(sampleQueue(), sampleStart(), [&](std::optional<DeviceMode> mode) { answer = std::move(mode); });
        QTRY_VERIFY(openDialog() != nullptr);
        OptionsDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        if (ok) {
            ASSERT_TRUE(answer->has_value());
            EXPECT_EQ((*answer)->copies, 3);
            EXPECT_EQ((*answer)->paperSize, 40002);
        } else {
            EXPECT_FALSE(answer->has_value());
        }
        QTRY_VERIFY(openDialog() == nullptr);
    }
}

// The window-getter passed to the presenter makes the dialog a transient of that window. reject is
// answered like Cancel.
TEST(OptionsDialogTest, OpensAsATransientOfTheStationWindow) {
    // The station is a Qt Quick window, full screen on the event night.
    QWindow station;
    station.setTitle(QStringLiteral("Velloway"));
    station.showFullScreen();
    const auto presenter = dialogOptionsPresenter([&] { return &station; });
    std::optional<std::optional<DeviceMode>> answer;
    presenter(sampleQueue(), sampleStart(), [&](std::optional<DeviceMode> mode) { answer = std::move(mode); });
    QTRY_VERIFY(openDialog() != nullptr);
    OptionsDialog *dialog = openDialog();
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), &station);
    dialog->reject();
    QTRY_VERIFY(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    QTRY_VERIFY(openDialog() == nullptr);
}

} // namespace

// Runs offscreen unless the caller chose a platform. The QApplication is created before the tests
// because the dialogs are widgets.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
