#pragma once

// The one place operator notices go: snack bars (one at a time, queued) and toasts (a
// short stack at the bottom right), drawn by the main window's overlay above every page,
// the guest kiosk included. Controllers' notices arrive here through signals; QML only
// shows `snackBar` and the `toasts` list and reports a toast closed by hand.
//
//   notices.showPrintNotice("Sent 1 photo to printer", false);   // the shell's handler
//   notices.showSnackBar("Saved");                               // 4 s, at the bottom
//   const int id = notices.showToast(NoticeCenter::Success, "'iPad' connected", "9:41PM", 5000);
//   notices.dismissToast(id);

#include "ui/list_model.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class NoticeCenter;

struct Toast {
    int id;
    QString kind;
    QString title;
    QString description;
};

// The toasts on screen, oldest first.
class ToastListModel : public VectorListModel<Toast> {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TitleRole, DescriptionRole };
    explicit ToastListModel(QObject *parent = nullptr) : VectorListModel(parent) {}

    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QVariant value(const Toast &toast, int role) const override;

private:
    friend class NoticeCenter;
    void append(Toast toast);
    bool removeId(int id);
};

class NoticeCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app has one notice centre")
    // The snack bar on screen: {"message", "isError", "placement" ("middle" or "bottom"),
    // "durationMs", "serial"}; empty while none shows.
    Q_PROPERTY(QVariantMap snackBar READ snackBar NOTIFY snackBarChanged)
    Q_PROPERTY(QObject *toasts READ toasts CONSTANT)
public:
    enum ToastKind { Success, Error, Warning, Info };
    Q_ENUM(ToastKind)

    static constexpr int kPrintNoticeMs = 1500;
    static constexpr int kDefaultSnackBarMs = 4000;
    static constexpr int kMaxToasts = 4;

    // kioskActive: whether the guest kiosk is shown now.
    explicit NoticeCenter(std::function<bool()> kioskActive, QObject *parent = nullptr);
    ~NoticeCenter() override;

    QVariantMap snackBar() const;
    QObject *toasts() { return &_toastModel; }
    ToastListModel &toastModel() { return _toastModel; }

    // The print controller's notices (manual prints, printer selection and reconnection):
    // while the kiosk is shown only those beginning "Sent " that are not errors appear.
    // Shown in the middle of the window for 1.5 s, red for an error.
    Q_INVOKABLE void showPrintNotice(const QString &message, bool isError = false);
    // A screen's snack bar at the bottom of the window; 4 s unless told.
    Q_INVOKABLE void showSnackBar(const QString &message, bool isError = false, int durationMs = kDefaultSnackBarMs);
    // Hides the snack bar on screen now (the next queued one follows).
    Q_INVOKABLE void hideSnackBar();
    // Removes every snack bar at once, the one on screen and those queued; toasts stay.
    Q_INVOKABLE void clearSnackBars();

    // A toast; closeAfterMs 0 keeps it until dismissed. Returns its id. When more than
    // kMaxToasts are on screen the oldest goes.
    Q_INVOKABLE int showToast(int kind, const QString &title, const QString &description = QString(),
                              int closeAfterMs = 0);
    Q_INVOKABLE void dismissToast(int id);

    // Drops everything shown and queued and stops the timers.
    void dispose();

    // Snack bars waiting behind the one on screen.
    int queuedSnackBars() const { return int(_queue.size()); }

signals:
    void snackBarChanged();
    void toastDismissed(int id);

private:
    struct SnackBar {
        QString message;
        bool isError = false;
        QString placement;
        int durationMs = kDefaultSnackBarMs;
    };
    void _enqueue(SnackBar snackBar);
    void _showNext();

    std::function<bool()> _kioskActive;
    std::deque<SnackBar> _queue;
    std::optional<SnackBar> _current;
    int _serial = 0;
    QTimer _snackTimer;
    ToastListModel _toastModel;
    std::map<int, QTimer *> _toastTimers;
    int _nextToastId = 1;
    bool _disposed = false;
};
