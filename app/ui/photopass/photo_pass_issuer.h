#pragma once

// "Issue Photo Pass" from an event's photos view: the dialog (copies 1 to 50, Paid or
// Unpaid) over the current photo pass design, then the passes printed one after another
// over the shared pass road, ending with one notice "<n> Photo Pass(es) sent to <printer>".
//
// The issuer is a small value the view keeps; its flows copy it, so a flow outlives the
// view (the passes in hand go on printing) and asks `shown` before each notice.
//
//   PhotoPassIssuer issuer(scope, [view = QPointer(this)] { return !view.isNull(); });
//   issuer.showPhotoPassDialog(event);

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>

class AppScope;

class PhotoPassIssuer {
public:
    PhotoPassIssuer() = default;
    PhotoPassIssuer(QPointer<AppScope> scope, std::function<bool()> shown);

    // Checks the design, works out the starting type (the event's "isPaid" override, else
    // the design's default) and opens "Issue Photo Pass"; "Print" runs printPhotoPass.
    QCoro::Task<void> showPhotoPassDialog(QVariantMap event) const;
    // Prints `copies` passes for the event, paid or not.
    QCoro::Task<void> printPhotoPass(int copies, QVariantMap event, bool isPaid) const;

    static inline const QString notConfiguredText =
        QStringLiteral("Photo Pass not configured. Go to Settings → Photo Pass → Design Editor first.");
    // "1 Photo Pass sent to X", "0 Photo Passes sent to X".
    static QString sentText(int sent, const QString &printerName);

private:
    static QCoro::Task<void> _showPhotoPassDialog(PhotoPassIssuer issuer, QVariantMap event);
    static QCoro::Task<void> _printPhotoPass(PhotoPassIssuer issuer, int copies, QVariantMap event, bool isPaid);
    bool _shown() const { return _scope && (!_isShown || _isShown()); }
    void _notify(const QString &text) const;

    QPointer<AppScope> _scope;
    std::function<bool()> _isShown;
};
