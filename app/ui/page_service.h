#pragma once

// Full pages pushed above the shell (a printer's configuration screen) that a flow awaits
// until they are closed:
//
//   QPointer<PrintersListBackend> self(this);
//   co_await scope->pages()->push(PageService::printerConfig, {{"printer", printerMap}});
//   // the page has been closed (or the service went away)
//
// With a window, `pushRequested` reaches the root view, which pushes the page's QML file
// (screens/<page>.qml, given `scope` and the properties) onto its `pages` StackView and
// reports closed(requestId) once the page has left the stack. Dialogs that were open when
// a page came over them step aside until it has gone (DialogHost), so a page pushed from
// a dialog shows above it. Tests close a page with closed() or script the close.

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>

#include <QtQml/qqmlregistration.h>

class PageService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app has one page service")
public:
    // Pages by their file under screens/.
    static inline const QString printerConfig = QStringLiteral("printers/PrinterConfigScreen");

    explicit PageService(QObject *parent = nullptr);
    ~PageService() override;

    // Pushes the page and completes once it has been closed.
    QCoro::Task<void> push(const QString &page, const QVariantMap &properties);

    // The page of request `requestId` has left the stack (or could not be shown).
    Q_INVOKABLE void closed(int requestId);

    // Tests: the next push of `page` closes at once, without a window.
    void script(const QString &page);
    // Tests: the pages pushed so far, in order, with the properties of the last one.
    QStringList pushed() const { return _pushed; }
    QVariantMap lastProperties() const { return _lastProperties; }
    // Requests whose page has not been closed yet.
    QList<int> openRequests() const;

    // Closes every open request (the awaiting flows go on).
    void dispose();

signals:
    void pushRequested(int requestId, const QString &page, const QVariantMap &properties);
    void pageClosed(int requestId);

private:
    std::map<int, bool> _open; // request id -> closed
    QStringList _scripted;
    QStringList _pushed;
    QVariantMap _lastProperties;
    int _nextId = 1;
    bool _disposed = false;
};
