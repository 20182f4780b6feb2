#pragma once

// The sidebar shell's backend, living as long as the shell: it shows the print
// controller's notices through the notice centre while the shell exists, offers the
// printer choice once after the first frame when no printer was selected at start, and
// says which page the body shows for the navigation state (and when that page must start
// afresh: another event gets a new photos or settings page).
//
//   ShellBackend { id: backend; scope: shell.scope }
//   Loader { ... backend.page, reloaded when backend.pageKey changes }

#include "ui/scope_backend.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class ShellBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // The page of the current destination: the QML type name of a file in
    // screens/destinations/ ("PrintersDestination", "EventPhotosDestination", ...).
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    // Changes when the page must be made anew (another page, or another event).
    Q_PROPERTY(QString pageKey READ pageKey NOTIFY pageChanged)
    // Whether the page shows the open event (its `event` property).
    Q_PROPERTY(bool pageTakesEvent READ pageTakesEvent NOTIFY pageChanged)
public:
    explicit ShellBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QString page() const { return _page; }
    QString pageKey() const { return _pageKey; }
    bool pageTakesEvent() const { return _pageTakesEvent; }

    // The shell's first frame is on screen.
    Q_INVOKABLE void firstFrameDrawn();

    struct Page {
        QString page;
        QString key;
        bool takesEvent = false;
    };
    static Page pageFor(const QString &destination, const QString &subItem, const QVariantMap &event);

signals:
    void pageChanged();

protected:
    void attach() override;

private:
    void _updatePage();
    QCoro::Task<void> _showPrinterSelectDialog();

    QString _page;
    QString _pageKey;
    bool _pageTakesEvent = false;
    bool _askForPrinter = false;
};
