#pragma once

// Helpers of the devices, web server and set-up page tests: a page backend attached to a
// station's scope as QML would attach it, and the snack bars the pages show, in order.

#include "station.h"

#include "ui/notice_center.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace screens_test {

// The backend of a page that is shown now (its scope set, the element complete).
template <typename Backend>
std::unique_ptr<Backend> showPage(AppScope &scope) {
    auto page = std::make_unique<Backend>();
    page->setScope(&scope);
    page->componentComplete();
    return page;
}

// Every snack bar shown while it lives (error ones marked "!"); each is taken off the screen
// once noted, so the next one queued shows at once.
class SnackBars {
public:
    explicit SnackBars(NoticeCenter &notices) {
        _connection = QObject::connect(&notices, &NoticeCenter::snackBarChanged, [this, &notices] {
            const QVariantMap bar = notices.snackBar();
            const int serial = bar.value(QStringLiteral("serial")).toInt();
            if (bar.isEmpty() || serial == _lastSerial)
                return;
            _lastSerial = serial;
            _shown << (bar.value(QStringLiteral("isError")).toBool() ? QStringLiteral("!") : QString()) +
                    bar.value(QStringLiteral("message")).toString();
            QMetaObject::invokeMethod(&notices, &NoticeCenter::hideSnackBar, Qt::QueuedConnection);
        });
    }
    ~SnackBars() { QObject::disconnect(_connection); }
    QStringList shown() const { return _shown; }

private:
    QMetaObject::Connection _connection;
    QStringList _shown;
    int _lastSerial = -1;
};

} // namespace screens_test
