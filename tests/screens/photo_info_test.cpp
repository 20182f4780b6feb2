// The rows of the two per-photo dialogs: "Photo Info" from a stored photo, and "Debug Print
// Info" from the print road's own analysis of a sideways phone photo.
#include "station.h"

#include "ui/events/event_photos_backend.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/photo_info.h"
#include "ui/thumbnail_provider.h"

#include "support/sample_photo.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace screens_test;
using nlohmann::ordered_json;
using testing_support::waitUntil;

namespace {

// "label: value" for rows, "-" for dividers, "# title", "• bullet", "~ note", "! error".
QStringList lines(const QVariantList &rows) {
    // Turns the dialog's row maps into one string each, keyed by their "kind". Any kind not
    // matched here, including an unknown one, prints its bare text with no prefix, so a row of an
    // unexpected kind still shows up in a comparison instead of disappearing.
    QStringList out;
    for (const QVariant &entry : rows) {
        const QVariantMap row = entry.toMap();
        const QString kind = row.value("kind").toString();
        if (kind == "row")
            out << row.value("label").toString() + ": " + row.value("value").toString();
        else if (kind == "divider")
            out << "-";
        else if (kind == "title")
            out << "# " + row.value("text").toString();
        else if (kind == "note")
            out << "~ " + row.value("text").toString();
        else if (kind == "error")
            out << "! " + row.value("text").toString();
        else
            out << row.value("text").toString();
    }
    return out;
}

Photo basePhoto() {
    Photo photo;
    // Both ids are "f1", which the expected "File ID: f1" row reads back.
    photo.id = photo.fileId = QStringLiteral("f1");
    photo.width = 1200;
    photo.height = 1800;
    photo.copies = 2;
    // Milliseconds times 1000, so the field holds microseconds since the epoch; built in local
    // time, it is expected back as "Mar 5, 2024 9:41 PM".
    photo.timestamp = QDateTime(QDate(2024, 3, 5), QTime(21, 41)).toMSecsSinceEpoch() * 1000;
    // A tandemsync photo is expected to show as "Source: Device".
    photo.source = PhotoSource::tandemsync;
    return photo;
}

TEST(PhotoInfo, RowsFollowThePhotoAndDebugMode) {
    // A fixed `now`, because a photo with no timestamp is shown as received at `now`: the second
    // expectation reads "Jan 2, 2025 10:00 AM".
    const QDateTime now(QDate(2025, 1, 2), QTime(10, 0));
    Photo photo = basePhoto();
    EXPECT_EQ(lines(photo_info::photoInfoRows(photo, true, now)),
              (QStringList{"Dimensions: 1200 x 1800 px", "Copies: 2", "Received: Mar 5, 2024 9:41 PM", "Type: photo",
                           "Source: Device", "File ID: f1"}));

    // Each change here adds or alters one row. Zero width gives "Dimensions: Unknown", zero
    // timestamp falls back to `now`, and strip adds "Strip: Yes". An empty image type still reads
    // "Type: photo". Phones and email form a block between dividers, and a reprint time adds the
    // "Last Reprinted" and "Reprint Copies" rows.
    photo.width = 0;
    photo.timestamp = 0;
    photo.strip = true;
    photo.imageType = QString();
    photo.source = PhotoSource::external;
    photo.phones = {"+1 555 0100", "+1 555 0101"};
    photo.emails = {"a@example.com"};
    photo.lastReprintTimestamp = QDateTime(QDate(2024, 12, 24), QTime(8, 5)).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(lines(photo_info::photoInfoRows(photo, true, now)),
              (QStringList{"Dimensions: Unknown", "Copies: 2", "Received: Jan 2, 2025 10:00 AM", "Type: photo",
                           "Source: External", "Strip: Yes", "File ID: f1", "-", "Phone: +1 555 0100",
                           "Phone: +1 555 0101", "Email: a@example.com", "-", "Last Reprinted: Dec 24, 2024 8:05 AM",
                           "Reprint Copies: 1"}));
    // Contacts only in debug mode.
    EXPECT_FALSE(lines(photo_info::photoInfoRows(photo, false, now)).contains("Email: a@example.com"));
}

// Days are counted as whole 24-hour spans back from `now`, not as calendar dates.
TEST(PhotoInfo, FormatTimestampCountsWholeDays) {
    const QDateTime now(QDate(2025, 3, 10), QTime(9, 30));
    const auto at = [&](qint64 hoursAgo) { return now.addSecs(-hoursAgo * 3600).toMSecsSinceEpoch() * 1000; };
    // 20 hours before 09:30 on Mar 10 is 13:30 on Mar 9, yet it is less than one whole day ago, so
    // it reads "Today".
    EXPECT_EQ(photo_info::formatTimestamp(at(20), now), QStringLiteral("Today at 13:30")); // the day before
    // 30 hours back is 03:30 on Mar 9, which is one whole day ago, so it reads "Yesterday".
    EXPECT_EQ(photo_info::formatTimestamp(at(30), now), QStringLiteral("Yesterday at 03:30"));
    // 72 hours back is three days, past "Yesterday", so the date itself is shown.
    EXPECT_EQ(photo_info::formatTimestamp(at(72), now), QStringLiteral("3/7/2025 at 09:30"));
}

TEST(PhotoInfo, DebugRowsShowAnErrorAfterTheFilledSections) {
    // ordered_json keeps the keys in the order given here. A null printer gives an empty "Name: "
    // and "Mode: N/A", and the error becomes the last row, after a divider.
    const ordered_json analysis = {{"photo_width", 1200}, {"photo_height", 1800}, {"photo_aspect_ratio", "0.67"},
                                   {"photo_orientation", "portrait"}, {"is_strip", false},
                                   {"spoof_source", "none"}, {"printer", nullptr}, {"error", "No printer selected"}};
    // None of the expected rows depends on the clock, so the current time can serve as `now`.
    const QStringList out = lines(photo_info::debugPrintRows(analysis, basePhoto(), QDateTime::currentDateTime()));
    EXPECT_EQ(out, (QStringList{"# Photo", "Dimensions: 1200x1800px", "Aspect Ratio: 0.67", "Orientation: portrait",
                                "Is Strip: false", "-", "# Size Spoofing", "Source: none", "-", "# Last Print Job",
                                "~ Not yet printed", "-", "# Printer", "Name: ", "Mode: N/A", "-",
                                "! Error: No printer selected"}));
}

class DebugPrintInfo : public ::testing::Test {
protected:
    Station station;
};

TEST_F(DebugPrintInfo, ShowsTheRoadsAnalysisOfASidewaysPhonePhoto) {
    // A phone frame stored 1800 wide and 1200 high with EXIF "turn right": upright it is a
    // 1200 x 1800 portrait.
    const QString folder = QDir(station.home.dataFolder()).filePath("EV");
    QDir().mkpath(folder);
    QImage frame(1800, 1200, QImage::Format_RGB32);
    frame.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG", 85);
    QFile file(folder + "/side.jpg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // EXIF orientation 6 marks the 1800 x 1200 frame as turned, so upright it is 1200 x 1800.
    file.write(sample_photo::withExifOrientation(jpeg, 6));
    file.close();
    Photo photo;
    // id, fileId and address are all "side", which is the key the later getPhoto calls use.
    photo.id = photo.fileId = photo.address = "side";
    photo.eventcode = "EV";
    // The stored frame's size, not the upright one; turning it upright is left to the print road.
    photo.width = 1800;
    photo.height = 1200;
    photo.path = file.fileName();
    station.photos().addPhoto(photo);
    // The print controller's own analysis, asked with an empty map as its second argument; the
    // dialog's rows must match the rows built from it.
    const ordered_json expected = testing_support::await(
        station.print().getDebugPrintInfo(*station.photos().getPhoto("side"), QMap<QString, QString>()));

    EventPhotosBackend view;
    view.setScope(station.scope.get());
    view.setEvent({{"eventcode", "EV"}, {"name", "EV"}});
    // The view needs its scope and event before componentComplete, and must finish loading before
    // a flow is run.
    view.componentComplete();
    ASSERT_TRUE(waitUntil([&] { return view.loaded(); }));

    QVariantList shown;
    // Keeps the rows only from the debug dialog, but completes every requested dialog with true so
    // the flow never waits on one.
    QObject::connect(&station.dialogs(), &DialogService::requested,
                     [&](int id, const QString &kind, const QVariantMap &arguments) {
                         if (kind == event_dialogs::debugPrintInfo)
                             shown = arguments.value("rows").toList();
                         station.dialogs().complete(id, true);
                     });
    QStringList progress;
    // Records the loading text each time loading turns on; exactly one step, "Analyzing print
    // matching...", is expected.
    QObject::connect(&station.dialogs(), &DialogService::loadingChanged, [&] {
        if (station.dialogs().isLoading())
            progress << station.dialogs().loadingText();
    });
    testing_support::await(view.debugPrintInfoFlow(*station.photos().getPhoto("side")));
    EXPECT_EQ(progress, QStringList{"Analyzing print matching..."});
    EXPECT_FALSE(station.dialogs().isLoading());
    ASSERT_FALSE(shown.isEmpty());
    const QStringList out = lines(shown);
    EXPECT_EQ(out, lines(photo_info::debugPrintRows(expected, *station.photos().getPhoto("side"),
                                                     QDateTime::currentDateTime())));
    // Against the station's printer, the road matches a size, so the printer, match and size
    // sections appear and no error row does.
    EXPECT_TRUE(out.contains("Name: " + kPrinter)) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("# Match Result")) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("# Available Sizes")) << out.join('\n').toStdString();
    EXPECT_FALSE(out.join('\n').contains("! Error")) << out.join('\n').toStdString();
}

} // namespace

namespace {

TEST(Thumbnails, DecodeAtTheTileWidthUprightAndKeepSmallPhotos) {
    testing_support::TempHome home;
    // Each case is a stored size, an EXIF orientation (0 for none) and the expected thumbnail
    // size.
    const struct {
        int w, h, orientation;
        QSize expected;
    } cases[] = {{1200, 800, 0, {300, 200}},  // landscape, scaled while decoding
                 {1800, 1200, 6, {300, 450}}, // stored sideways: upright, 300 across
                 {200, 100, 0, {200, 100}}};  // never scaled up
    for (const auto &c : cases) {
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg = sample_photo::jpegBytes(image, 85);
        if (c.orientation)
            jpeg = sample_photo::withExifOrientation(jpeg, c.orientation);
        // The width goes into the name so each case writes its own file, and the space in it must
        // survive the round trip through the thumbnail address.
        const QString path = home.path() + QStringLiteral("/photo %1.jpg").arg(c.w);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        file.close();
        // 1200 x 800 scales to 300 across, so 300 x 200. 1800 x 1200 with orientation 6 is upright
        // 1200 x 1800 and becomes 300 x 450. 200 x 100 is narrower than 300 and stays as it is.
        EXPECT_EQ(ThumbnailProvider::load(path).size(), c.expected) << c.w << "x" << c.h;
        // The address the grid uses leads back to the same file.
        EXPECT_EQ(ThumbnailProvider::pathOf(ThumbnailProvider::url(path).mid(QStringLiteral("image://thumbnail/").size())),
                  path);
    }
    // A file that does not exist loads as a null image.
    EXPECT_TRUE(ThumbnailProvider::load(home.path() + QStringLiteral("/missing.jpg")).isNull());
}

} // namespace
