#pragma once

// What the tests of the pass road share: a station with an event and a pass design on
// its printer, the temporary folder pass images go to (to see them go), the codes recorded
// for the event, and a way to make recording them fail.

#include "station.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace screens_test {

inline const QString kEvent = QStringLiteral("GALA");

inline PassLayer variableQr(const QString &id, double x) {
    PassLayer layer;
    layer.id = id;
    layer.type = LayerType::qrGroup;
    layer.x = x, layer.y = 0.1, layer.width = 0.4, layer.height = 0.3;
    return layer;
}

// A pass for the station's printer on its 4x6 (code 1), with `qrLayers` variable codes.
inline PhotoPassConfig passDesign(int qrLayers = 1) {
    PhotoPassConfig design;
    design.printerName = kPrinter;
    design.printSizeName = QStringLiteral("1");
    design.layers.clear(); // not the default design's layers
    for (int i = 0; i < qrLayers; ++i)
        design.layers.push_back(variableQr(QStringLiteral("qr%1").arg(i), 0.05 + 0.5 * i));
    PassLayer caption;
    caption.type = LayerType::text;
    caption.text = QStringLiteral("Scan for your photos");
    caption.y = 0.6;
    design.layers.push_back(caption);
    return design;
}

class PassPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        oldTmp = qgetenv("TMPDIR");
        // Pass images are written to the temporary folder: this test's own, to see them go.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        station.addEvent(kEvent);
        station.print().photoPassConfig.set(passDesign());
    }
    void TearDown() override {
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }

    QStringList passFilesLeft() const {
        QStringList files;
        QDirIterator it(temp.path(), {QStringLiteral("photo-pass-*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    QStringList recordedCodes() {
        const auto record = station.database().store(PhotoController::usedPassIdsStore).get(kEvent);
        QStringList codes;
        if (record && record->is_array())
            for (const auto &code : *record)
                codes << QString::fromStdString(code.get<std::string>());
        return codes;
    }
    // A statement that fails whenever the event's used codes are written (an INSERT for
    // the first pass of an event, an UPDATE after it).
    void refuseCodeWrites(const char *when) {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(station.database().path().toUtf8().constData(), &raw), SQLITE_OK);
        const std::string sql = std::string("CREATE TABLE IF NOT EXISTS \"s:photo-pass-used-ids\" "
                                            "(rkey NOT NULL UNIQUE, data TEXT NOT NULL);"
                                            "CREATE TRIGGER refuse_codes BEFORE ") +
                                when + " ON \"s:photo-pass-used-ids\" BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(raw);
    }

    QTemporaryDir temp;
    QByteArray oldTmp;
    Station station;
};

} // namespace screens_test
