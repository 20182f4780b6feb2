#pragma once

// The sidebar shell's backend, living as long as the shell: it shows the print
// controller's notices through the notice centre while the shell exists, offers the
// printer choice once after the first frame when no printer was selected at start, and
// says which page the body shows for the navigation state (and when that page must start
// afresh: another event gets a new photos or settings page).
//
//   ShellBackend { id: backend; scope: shell.scope }
//   Loader { ... backend.page, reloaded when backend.pageKey changes }

#include "providers.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class ShellBackend : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppScope *scope READ scope WRITE setScope NOTIFY scopeChanged)
    // The page of the current destination: the QML type name of a file in
    // screens/destinations/ ("PrintersDestination", "EventPhotosDestination", ...).
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    // Changes when the page must be made anew (another page, or another event).
    Q_PROPERTY(QString pageKey READ pageKey NOTIFY pageChanged)
    // Whether the page shows the open event (its `event` property).
    Q_PROPERTY(bool pageTakesEvent READ pageTakesEvent NOTIFY pageChanged)
public:
    explicit ShellBackend(QObject *parent = nullptr) : QObject(parent) {}

    AppScope *scope() const { return _scope; }
    void setScope(AppScope *scope);
    QString page() const { return _page; }
    QString pageKey() const { return _pageKey; }
    bool pageTakesEvent() const { return _pageTakesEvent; }

    void classBegin() override {}
    void componentComplete() override;

    // The shell's first frame is on screen.
    Q_INVOKABLE void firstFrameDrawn();

    struct Page {
        QString page;
        QString key;
        bool takesEvent = false;
    };
    static Page pageFor(const QString &destination, const QString &subItem, const QVariantMap &event);

signals:
    void scopeChanged();
    void pageChanged();

private:
    void _attach();
    void _updatePage();
    QCoro::Task<void> _showPrinterSelectDialog();

    QPointer<AppScope> _scope;
    QString _page;
    QString _pageKey;
    bool _pageTakesEvent = false;
    bool _complete = false;
    bool _attached = false;
    bool _askForPrinter = false;
};
