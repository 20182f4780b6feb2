#pragma once

// Dialogs that flows await (confirmations, choices, prompts). A flow asks for a dialog by
// kind and gets the answer when it closes:
//
//   QPointer<EventsBackend> self(this);
//   const bool yes = co_await dialogs.showConfirmDeleteDialog();
//   if (!self || !yes)
//       co_return;   // the page is gone, or the operator said no
//
// With a window, `requested` reaches the main window's dialog host, which opens the QML
// dialog of that kind and answers through complete(). Tests script the answers instead
// (script("confirmDelete", "Delete")), so a flow runs to its end without a window.
// LoadingDialog: showLoading(task) covers the window with a modal progress indicator
// until the task ends, whatever way it ends.
//
// A dialog whose action can fail and be tried again stays open across several answers:
//
//   const int session = dialogs.openSession("clearAppData", arguments);
//   while (true) {
//       const QVariant answer = co_await dialogs.nextAnswer(session);  // null: closed
//       if (answer.toString() != "yes") break;
//       if (co_await tryIt()) break;           // failed: the dialog is still open
//   }
//   dialogs.closeSession(session);

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <coroutine>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include <QtQml/qqmlregistration.h>

class DialogService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app has one dialog service")
    // True while a LoadingDialog covers the window.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // The text under the progress indicator ("" for none).
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingChanged)
public:
    // Kinds of the dialogs the shell hosts.
    static inline const QString confirmDelete = QStringLiteral("confirmDelete");
    static inline const QString selectPrinter = QStringLiteral("selectPrinter");

    explicit DialogService(QObject *parent = nullptr);
    ~DialogService() override;

    // Opens a dialog and completes with its answer: whatever the dialog gives, or null when
    // it was closed without one (or the service went away).
    QCoro::Task<QVariant> open(const QString &kind, const QVariantMap &arguments);

    // "Delete?": true only for "Delete"; "Cancel" or closing it any other way gives false.
    QCoro::Task<bool> showConfirmDeleteDialog();

    // Shows the loading dialog while the task runs and passes its result or failure on.
    // Pass a named task: co_await dialogs.showLoading(std::move(login)).
    template <typename T>
    QCoro::Task<T> showLoading(QCoro::Task<T> &&task, QString text = QString()) {
        LoadingGuard guard(this, std::move(text));
        QCoro::Task<T> running = std::move(task);
        co_return co_await std::move(running);
    }
    bool isLoading() const { return _loading > 0; }
    QString loadingText() const { return _loadingText; }

    // The answer to request `requestId` (null: closed without an answer); the dialog of the
    // request closes. A script value from QML (an object, a list) is turned into plain
    // maps, lists, numbers and texts here, once, so no reader ever sees one.
    Q_INVOKABLE void complete(int requestId, const QVariant &answer);

    // A dialog that stays open while its flow acts on an answer and may take another one.
    // The dialog is requested at once (also when answers are scripted).
    int openSession(const QString &kind, const QVariantMap &arguments);
    // The session's next answer: a scripted one of its kind first, else one from answer()
    // or complete(); null once the dialog is closed. An answer given while the flow is busy
    // (not waiting here) is dropped, so a second press cannot queue a second run.
    QCoro::Task<QVariant> nextAnswer(int sessionId);
    // Closes the session's dialog (idempotent).
    void closeSession(int sessionId);
    // An answer that leaves the dialog open (sessions); for any other request it is
    // complete().
    Q_INVOKABLE void answer(int requestId, const QVariant &answer);
    // True from an answer() the flow has taken until the flow waits for the next one: the
    // dialog shows that it is working (busyChanged).
    bool isSessionBusy(int sessionId) const {
        const auto it = _sessions.find(sessionId);
        return it != _sessions.end() && it->second.busy;
    }
    // False once the dialog was closed ("No", a tap outside) or the session ended.
    bool isSessionOpen(int sessionId) const {
        const auto it = _sessions.find(sessionId);
        return it != _sessions.end() && !it->second.closed;
    }

    // Tests: the next dialog of `kind` is answered with `answer` at once, without a window.
    void script(const QString &kind, const QVariant &answer);
    // Tests: the kinds of the dialogs opened so far, in order.
    QStringList opened() const { return _opened; }
    int pendingCount() const { return int(_pending.size()); }

    // Answers every open dialog with null and closes it.
    void dispose();

signals:
    void requested(int requestId, const QString &kind, const QVariantMap &arguments);
    // The dialog of this request should close (answered from elsewhere, or disposed).
    void closeRequested(int requestId);
    // A session's flow took an answer of its dialog and acts on it (busy), or waits again.
    void busyChanged(int requestId, bool busy);
    void loadingChanged();

private:
    struct LoadingGuard {
        QPointer<DialogService> service;
        LoadingGuard(DialogService *s, QString text);
        ~LoadingGuard();
    };

    std::map<int, std::optional<QVariant>> _pending; // request id -> answer, once given
    struct Session {
        QString kind;
        std::optional<QVariant> answer; // given while the flow waits
        bool waiting = false;
        bool closed = false;
        bool busy = false;
    };
    std::map<int, Session> _sessions;
    std::optional<QVariant> _takeScripted(const QString &kind);
    std::deque<std::pair<QString, QVariant>> _scripted;
    QStringList _opened;
    int _nextId = 1;
    int _loading = 0;
    QString _loadingText;
    bool _disposed = false;

    // Flows waiting for an answer to a request or session, each woken once. The wake-up
    // runs on a later turn of the event loop (never inside the dialog's own click), and
    // owes nothing to the service, which may be gone by then.
    std::multimap<int, std::coroutine_handle<>> _waiting;
    struct Wait {
        DialogService *service;
        int id;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> flow) { service->_waiting.emplace(id, flow); }
        void await_resume() const noexcept {}
    };
    void _wake(int id);
};
