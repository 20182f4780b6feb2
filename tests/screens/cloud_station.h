#pragma once

// The screen tests' station logged in to a fake cloud on loopback, and a record of the
// snack bars the screens raise (each taken off at once so the next one shows).

#include "station.h"

#include "fake_cloud.h"
#include "ui/notice_center.h"

#include <gtest/gtest.h>

namespace screens_test {

inline const QString kEmail = QStringLiteral("op@example.com");
inline const QString kPassword = QStringLiteral("s3cret pass");

struct SnackBarSeen {
    QString message;
    bool isError = false;
    int durationMs = 0;
};

class SnackBarLog {
public:
    explicit SnackBarLog(NoticeCenter &notices) : _notices(&notices) {
        _connection = QObject::connect(&notices, &NoticeCenter::snackBarChanged, [this] {
            const QVariantMap shown = _notices->snackBar();
            if (shown.isEmpty())
                return;
            seen.push_back({shown.value(QStringLiteral("message")).toString(),
                            shown.value(QStringLiteral("isError")).toBool(),
                            shown.value(QStringLiteral("durationMs")).toInt()});
            QMetaObject::invokeMethod(_notices, "hideSnackBar", Qt::QueuedConnection);
        });
    }
    ~SnackBarLog() { QObject::disconnect(_connection); }

    QStringList messages() const {
        QStringList out;
        for (const SnackBarSeen &s : seen)
            out << (s.isError ? QStringLiteral("!") : QString()) + s.message;
        return out;
    }
    void clear() { seen.clear(); }

    std::vector<SnackBarSeen> seen;

private:
    NoticeCenter *_notices;
    QMetaObject::Connection _connection;
};

class CloudStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        cloud.addAccount(kEmail, kPassword);
        startStation();
    }
    // Before the station starts (e.g. certificates its photo downloads must trust).
    virtual void beforeStation() {}
    void startStation() {
        beforeStation();
        StationOptions options;
        options.apiUrl = cloud.url();
        station = std::make_unique<Station>(options);
        const std::optional<QString> refused = testing_support::await(station->api().login(kEmail, kPassword));
        ASSERT_FALSE(refused) << refused->toStdString();
        snacks = std::make_unique<SnackBarLog>(*station->scope->notices());
    }
    void TearDown() override {
        snacks.reset();
        station.reset();
    }

    fake_cloud::FakeCloud cloud;
    std::unique_ptr<Station> station;
    std::unique_ptr<SnackBarLog> snacks;
};

} // namespace screens_test
