// The shared controls' rules: paging, the debouncer, notices, awaited dialogs, texts.
#include "ui/debouncer.h"
#include "ui/dialog_service.h"
#include "ui/formatting.h"
#include "ui/notice_center.h"
#include "ui/paging.h"

#include "platform/app_error.h"
#include "models/fake_http.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QJSEngine>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Renders compactPages as text, with each gap (an empty optional) shown as "…"; for example, page
// 4 of 10 gives "0 … 2 3 4 5 6 … 9".
QString pages(int current, int count) {
    QStringList out;
    for (const auto &page : paging::compactPages(current, count))
        out << (page ? QString::number(*page) : QStringLiteral("…"));
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(Paging, CompactPagesShowTheEndsAndAWindowAroundTheCurrentPage) {
    // Pages are 0-based. Up to seven pages are listed in full. With more, the first and last page
    // are always listed: near the start the pages run from 0 to 5, near the end the last six pages
    // are listed, and in between the window is the current page ±2, with "…" for each run of pages
    // left out.
    const std::pair<std::pair<int, int>, const char *> cases[] = {
        {{0, 0}, ""},
        {{0, 1}, "0"},
        {{3, 7}, "0 1 2 3 4 5 6"},
        {{0, 10}, "0 1 2 3 4 5 … 9"},
        {{3, 10}, "0 1 2 3 4 5 … 9"},
        {{4, 10}, "0 … 2 3 4 5 6 … 9"},
        {{5, 10}, "0 … 3 4 5 6 7 … 9"},
        {{9, 10}, "0 … 4 5 6 7 8 9"},
        // Eight pages: the window never leaves a gap before the last page.
        {{0, 8}, "0 1 2 3 4 5 … 7"},
        {{4, 8}, "0 … 2 3 4 5 6 7"},
        {{7, 8}, "0 … 2 3 4 5 6 7"},
    };
    for (const auto &[args, expected] : cases) {
        SCOPED_TRACE(testing::Message() << args.first << " of " << args.second);
        EXPECT_EQ(pages(args.first, args.second), QString::fromUtf8(expected));
    }
}

// The page index is kept when it still exists at the new size, and otherwise becomes the last
// page.
TEST(Paging, ANewPageSizeKeepsThePageWhileItExistsElseTheLast) {
    struct Case {
        int total, page, newSize, expected;
    };
    // With 95 items, page 9 at size 50 would not exist (there are 2 pages), so the result is 1; at
    // size 25 there are 4 pages, so pages 1 and 3 stay; at size 100 only page 0 exists; with no
    // items the result is always 0.
    const Case cases[] = {
        {95, 9, 50, 1}, {95, 1, 25, 1}, {95, 3, 25, 3}, {95, 9, 100, 0}, {0, 4, 10, 0}, {10, 0, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " items, page " << c.page << ", size " << c.newSize);
        EXPECT_EQ(paging::pageForSize(c.total, c.page, c.newSize), c.expected);
    }
    // The count rounds up (95 items at 10 per page is 10 pages); a total of 0 or a page size of 0
    // gives 0.
    EXPECT_EQ(paging::pageCount(95, 10), 10);
    EXPECT_EQ(paging::pageCount(0, 10), 0);
    EXPECT_EQ(paging::pageCount(5, 0), 0);
}

TEST(Paging, TheBarsModelEnablesTheChevronsAndMarksTheCurrentPage) {
    PaginationModel empty;
    EXPECT_TRUE(empty.entries().isEmpty());
    EXPECT_FALSE(empty.canGoBack());
    EXPECT_FALSE(empty.canGoForward());

    // 95 items at 10 per page, on page 9, which is the last page.
    PaginationModel model;
    model.setTotal(95);
    model.setPageSize(10);
    model.setPage(9);
    EXPECT_TRUE(model.canGoBack());
    EXPECT_FALSE(model.canGoForward());
    const QVariantList entries = model.entries();
    // Labels are 1-based while page indices are 0-based, so page 9 is labelled "10".
    ASSERT_EQ(entries.size(), 8); // 1 … 5 6 7 8 9 10
    EXPECT_EQ(entries[1].toMap().value(QStringLiteral("label")), QStringLiteral("…"));
    // A gap entry carries page -1, so it cannot be used to go to a page.
    EXPECT_EQ(entries[1].toMap().value(QStringLiteral("page")), -1);
    EXPECT_EQ(entries.last().toMap().value(QStringLiteral("label")), QStringLiteral("10"));
    EXPECT_TRUE(entries.last().toMap().value(QStringLiteral("current")).toBool());
    // Same case as in the table above: at 50 per page there are 2 pages, so page 9 falls back to
    // page 1.
    EXPECT_EQ(model.pageForSize(50), 1);
    EXPECT_EQ(model.pageSizes(), (QVariantList{10, 25, 50, 75, 100}));
}

// Three calls in a row, each replacing the pending action.
TEST(DebouncerTest, OnlyTheLastOfAQuickSeriesRunsOnce) {
    Debouncer debouncer(150);
    QStringList ran;
    debouncer.run([&] { ran << QStringLiteral("first"); });
    debouncer.run([&] { ran << QStringLiteral("second"); });
    debouncer.run([&] { ran << QStringLiteral("third"); });
    EXPECT_TRUE(debouncer.isPending());
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    // Keeps the event loop running well past the delay, to show that no earlier action runs after
    // the last one.
    keepTurning(300ms);
    EXPECT_EQ(ran, QStringList{QStringLiteral("third")});
    EXPECT_FALSE(debouncer.isPending());

    // dispose cancels what is pending.
    debouncer.run([&] { ran << QStringLiteral("cancelled"); });
    // dispose drops the pending action, so "cancelled" never runs.
    debouncer.dispose();
    keepTurning(300ms);
    EXPECT_EQ(ran, QStringList{QStringLiteral("third")});
}

TEST(DebouncerTest, AnActionMayScheduleTheNextOne) {
    Debouncer debouncer(20);
    int runs = 0;
    // Wrapped in a std::function so the lambda can pass itself to run by the captured reference;
    // scheduling from inside a running action must still work, giving exactly 3 runs.
    std::function<void()> again = [&] {
        if (++runs < 3)
            debouncer.run(again);
    };
    debouncer.run(again);
    ASSERT_TRUE(waitUntil([&] { return runs == 3; }));
}

// In kiosk mode only the non-error "Sent 1 photo" notice is shown; a message with isError set
// stays hidden even when it begins with "Sent". Outside kiosk mode the same notices are shown,
// error or not.
TEST(Notices, TheKioskLetOnlySentNoticesThrough) {
    struct Case {
        const char *message;
        bool isError;
        bool kiosk;
        bool shown;
    };
    const Case cases[] = {
        {"Sent 1 photo to printer", false, true, true},
        {"Print failed: Printer not found.", true, true, false},
        {"Printer \"DS620\" auto-selected", false, true, false},
        {"Sent but flagged as error", true, true, false},
        {"Printer \"DS620\" auto-selected", false, false, true},
        {"Print failed: Printer not found.", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        bool kiosk = c.kiosk;
        // The kiosk flag is read through this lambda, not fixed when the NoticeCenter is built.
        NoticeCenter notices([&] { return kiosk; });
        notices.showPrintNotice(QString::fromUtf8(c.message), c.isError);
        const QVariantMap snack = notices.snackBar();
        EXPECT_EQ(!snack.isEmpty(), c.shown);
        if (c.shown) {
            EXPECT_EQ(snack.value(QStringLiteral("message")), QString::fromUtf8(c.message));
            EXPECT_EQ(snack.value(QStringLiteral("isError")), c.isError);
            // Print notices are shown in the middle for 1500 ms.
            EXPECT_EQ(snack.value(QStringLiteral("placement")), QStringLiteral("middle"));
            EXPECT_EQ(snack.value(QStringLiteral("durationMs")), 1500);
        }
    }
}

// A print notice, then a plain snack bar for 200 ms: the second waits in the queue while the first
// shows, then shows at the bottom, and then the bar empties.
TEST(Notices, SnackBarsQueueAndEachShowsForItsTime) {
    NoticeCenter notices([] { return false; });
    notices.showPrintNotice(QStringLiteral("Printer \"A\" auto-selected"));
    notices.showSnackBar(QStringLiteral("Saved"), false, 200);
    EXPECT_EQ(notices.snackBar().value(QStringLiteral("message")), QStringLiteral("Printer \"A\" auto-selected"));
    EXPECT_EQ(notices.queuedSnackBars(), 1);
    ASSERT_TRUE(waitUntil([&] { return notices.snackBar().value(QStringLiteral("message")) == QStringLiteral("Saved"); }));
    EXPECT_EQ(notices.snackBar().value(QStringLiteral("placement")), QStringLiteral("bottom"));
    ASSERT_TRUE(waitUntil([&] { return notices.snackBar().isEmpty(); }));
}

// Two snack bars, one shown and one queued, plus a toast.
TEST(Notices, ClearingSnackBarsDropsTheShownAndTheQueuedButNoToast) {
    NoticeCenter notices([] { return false; });
    notices.showToast(NoticeCenter::Info, QStringLiteral("'iPad' connected"));
    notices.showSnackBar(QStringLiteral("one"));
    notices.showSnackBar(QStringLiteral("two"));
    notices.clearSnackBars();
    EXPECT_TRUE(notices.snackBar().isEmpty());
    EXPECT_EQ(notices.queuedSnackBars(), 0);
    EXPECT_EQ(notices.toastModel().rowCount(), 1);
    // After clearing, a new snack bar shows at once instead of waiting behind the dropped ones.
    notices.showSnackBar(QStringLiteral("three"), false, 800);
    EXPECT_EQ(notices.snackBar().value(QStringLiteral("message")), QVariant(QStringLiteral("three")));
}

TEST(Notices, ToastsCloseByThemselvesByHandOrWhenTooMany) {
    NoticeCenter notices([] { return false; });
    QList<int> dismissed;
    QObject::connect(&notices, &NoticeCenter::toastDismissed, [&](int id) { dismissed << id; });
    // The first toast has a 100 ms lifetime; the second is given none and stays until it is
    // dismissed by hand.
    const int timed = notices.showToast(NoticeCenter::Success, QStringLiteral("'iPad' connected"),
                                        QStringLiteral("9:41PM"), 100);
    const int sticky = notices.showToast(NoticeCenter::Error, QStringLiteral("'iPad' disconnected"));
    EXPECT_EQ(notices.toastModel().rowCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return dismissed.contains(timed); }));
    // Rows are counted after 200 ms more of event processing, after the timed toast's dismissal.
    keepTurning(200ms);
    EXPECT_EQ(notices.toastModel().rowCount(), 1);
    notices.dismissToast(sticky);
    EXPECT_EQ(notices.toastModel().rowCount(), 0);

    QList<int> ids;
    // Two more toasts than the limit: the two oldest are dismissed, and the newest, titled
    // kMaxToasts + 1, is the last row.
    for (int i = 0; i < NoticeCenter::kMaxToasts + 2; ++i)
        ids << notices.showToast(NoticeCenter::Info, QString::number(i));
    EXPECT_EQ(notices.toastModel().rowCount(), NoticeCenter::kMaxToasts);
    EXPECT_TRUE(dismissed.contains(ids[0]));
    EXPECT_TRUE(dismissed.contains(ids[1]));
    const QModelIndex newest = notices.toastModel().index(NoticeCenter::kMaxToasts - 1);
    EXPECT_EQ(newest.data(ToastListModel::TitleRole), QString::number(NoticeCenter::kMaxToasts + 1));
    EXPECT_EQ(newest.data(ToastListModel::KindRole), QStringLiteral("info"));

    // After dispose no toasts are left, and print notices no longer show.
    notices.dispose();
    EXPECT_EQ(notices.toastModel().rowCount(), 0);
    notices.showPrintNotice(QStringLiteral("Sent 1 photo to printer"));
    EXPECT_TRUE(notices.snackBar().isEmpty());
}

// Each scripted answer is taken by the next dialog: "Delete" gives true, while "Cancel" and an
// empty answer give false. Each opening is still recorded in opened().
TEST(Dialogs, ScriptedAnswersReachTheFlowWithoutAWindow) {
    DialogService dialogs;
    const std::pair<QVariant, bool> cases[] = {
        {QStringLiteral("Delete"), true}, {QStringLiteral("Cancel"), false}, {QVariant(), false}};
    for (const auto &[answer, expected] : cases) {
        dialogs.script(DialogService::confirmDelete, answer);
        EXPECT_EQ(await(dialogs.showConfirmDeleteDialog()), expected);
    }
    EXPECT_EQ(dialogs.opened(), QStringList(3, DialogService::confirmDelete));
}

TEST(Dialogs, TheHostAnswersEachRequestOnceAndDisposeClosesTheRest) {
    DialogService dialogs;
    QList<int> requests;
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { requests << id; });
    std::optional<bool> first;
    std::optional<QVariant> second;
    auto flow = [&]() -> QCoro::Task<void> { first = co_await dialogs.showConfirmDeleteDialog(); };
    const QVariantMap none;
    auto other = [&]() -> QCoro::Task<void> { second = co_await dialogs.open(DialogService::selectPrinter, none); };
    // Each coroutine runs up to its first co_await, where the request is emitted, so both ids are
    // already in requests.
    flow();
    other();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(dialogs.pendingCount(), 2);
    // The first request is answered; the second stays pending.
    dialogs.complete(requests[0], QStringLiteral("Delete"));
    dialogs.complete(requests[0], QStringLiteral("Cancel")); // a second answer is ignored
    // The flow resumes later from the event loop, not inside complete.
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_FALSE(second.has_value());

    QList<int> closed;
    QObject::connect(&dialogs, &DialogService::closeRequested, [&](int id) { closed << id; });
    // Called twice, yet only the still pending second request gets closeRequested, and only once;
    // the answered first one is not closed.
    dialogs.dispose();
    dialogs.dispose();
    EXPECT_EQ(closed, QList<int>{requests[1]});
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    // A flow whose dialog was closed by dispose gets an invalid QVariant.
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

TEST(Dialogs, ASessionStaysOpenAcrossAnswersAndDropsThoseGivenWhileBusy) {
    DialogService dialogs;
    QList<int> requests, closed;
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { requests << id; });
    QObject::connect(&dialogs, &DialogService::closeRequested, [&](int id) { closed << id; });
    const QVariantMap none;
    const int session = dialogs.openSession(QStringLiteral("clearAppData"), none);
    // Opening a session emits requested with the session id.
    EXPECT_EQ(requests, QList<int>{session}); // requested even when answers are scripted

    // A scripted answer, then one from the window; the dialog stays open between them.
    dialogs.script(QStringLiteral("clearAppData"), QStringLiteral("Yes"));
    // The scripted answer is taken by the first nextAnswer, without needing the window.
    EXPECT_EQ(await(dialogs.nextAnswer(session)), QVariant(QStringLiteral("Yes")));
    dialogs.answer(session, QStringLiteral("Yes")); // pressed while the flow is busy: dropped
    std::optional<QVariant> next;
    auto waiting = [&]() -> QCoro::Task<void> { next = co_await dialogs.nextAnswer(session); };
    // The flow now waits; nothing has answered it yet.
    waiting();
    EXPECT_FALSE(next.has_value());
    // An answer the flow takes makes the dialog busy until the flow waits again.
    QList<bool> busy;
    QObject::connect(&dialogs, &DialogService::busyChanged, [&](int id, bool state) {
        if (id == session)
            busy << state;
    });
    dialogs.answer(session, QStringLiteral("Yes"));
    EXPECT_EQ(busy, QList<bool>{true}); // at the press, before the flow runs on
    ASSERT_TRUE(waitUntil([&] { return next.has_value(); }));
    EXPECT_EQ(*next, QVariant(QStringLiteral("Yes")));
    EXPECT_TRUE(closed.isEmpty());
    // After the flow takes an answer, the session stays open and busy until the flow waits again.
    EXPECT_TRUE(dialogs.isSessionOpen(session));
    EXPECT_TRUE(dialogs.isSessionBusy(session));

    // "No" (or a tap outside) closes it and answers null from then on.
    next.reset();
    // Waiting again clears busy, which is seen as a false in the busy list.
    waiting();
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(dialogs.isSessionBusy(session));
    // Completing with null closes the session and wakes the waiting flow with null.
    dialogs.complete(session, QVariant());
    ASSERT_TRUE(waitUntil([&] { return next.has_value(); }));
    EXPECT_TRUE(next->isNull());
    EXPECT_EQ(closed, QList<int>{session});
    // A closed session answers null at once to every later nextAnswer.
    EXPECT_TRUE(await(dialogs.nextAnswer(session)).isNull());
    dialogs.closeSession(session);
    EXPECT_FALSE(dialogs.isSessionOpen(session));
    EXPECT_EQ(closed, QList<int>{session}); // closed once

    // Dispose closes an open session and wakes its flow.
    const int other = dialogs.openSession(QStringLiteral("clearAppData"), none);
    next.reset();
    auto waitingOther = [&]() -> QCoro::Task<void> { next = co_await dialogs.nextAnswer(other); };
    // This flow is left waiting on the new session when dispose runs.
    waitingOther();
    dialogs.dispose();
    ASSERT_TRUE(waitUntil([&] { return next.has_value(); }));
    EXPECT_TRUE(next->isNull());
}

// Both requests are answered before the event loop runs; the flows must still each resume exactly
// once.
TEST(Dialogs, AnswersGivenInOneTurnWakeEachFlowOnce) {
    // A dialog's click that also closes another (the external event dialog closing the
    // event search) answers two requests before either flow runs on.
    DialogService dialogs;
    QList<int> ids;
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) { ids << id; });
    std::optional<QVariant> first, second;
    auto askFirst = [&]() -> QCoro::Task<void> {
        const QVariantMap none;
        first = co_await dialogs.open(QStringLiteral("first"), none);
    };
    auto askSecond = [&]() -> QCoro::Task<void> {
        const QVariantMap none;
        second = co_await dialogs.open(QStringLiteral("second"), none);
    };
    askFirst();
    askSecond();
    ASSERT_EQ(ids.size(), 2);
    // Both answers are given in the same turn, before either flow runs on.
    dialogs.complete(ids[0], 1);
    dialogs.complete(ids[1], 2);
    EXPECT_FALSE(first.has_value()); // never inside the click itself
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_EQ(*first, QVariant(1));
    EXPECT_EQ(*second, QVariant(2));
    // Whatever else the loop still holds for them finds both flows ended.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    // No request is left pending once both flows have resumed and the loop has run a few more
    // times.
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

TEST(Dialogs, AnswersFromQmlReachEveryReaderAsPlainValues) {
    // What a QML dialog passes to complete() or answer(): script values, which no reader
    // could take apart (a map read from one is empty).
    QJSEngine engine;
    // Each script's value is paired with the plain QVariant that readers must get.
    const struct {
        const char *script;
        QVariant plain;
    } cases[] = {
        {"({copies: 2, isPaid: true})", QVariantMap{{"copies", 2}, {"isPaid", true}}},
        {"({name: 'Gala', description: ''})", QVariantMap{{"name", "Gala"}, {"description", ""}}},
        {"([{key: '4x6', placement: {anchor: 'topLeft', sizeFraction: 0.25}}])",
         QVariantList{QVariantMap{{"key", "4x6"}, {"placement", QVariantMap{{"anchor", "topLeft"}, {"sizeFraction", 0.25}}}}}},
        {"({printers: ['DS620', 'DNP'], sizes: []})",
         QVariantMap{{"printers", QVariantList{"DS620", "DNP"}}, {"sizes", QVariantList{}}}},
        {"7", 7},
        {"'Delete'", QStringLiteral("Delete")},
    };
    for (const auto &c : cases) {
        const QJSValue value = engine.evaluate(QString::fromLatin1(c.script));
        ASSERT_FALSE(value.isError()) << c.script;
        // Each value goes through both paths: an answer to an open session, and complete() on a
        // one-shot dialog.
        for (const bool session : {false, true}) {
            DialogService dialogs;
            QVariantMap none;
            std::optional<QVariant> got;
            if (session) {
                const int id = dialogs.openSession(QStringLiteral("any"), none);
                // Parameters, not captures: the lambda is gone before the answer comes.
                auto waiting = [](DialogService &d, int session, std::optional<QVariant> &out) -> QCoro::Task<void> {
                    out = co_await d.nextAnswer(session);
                };
                // The flow starts waiting before the answer is given.
                waiting(dialogs, id, got);
                dialogs.answer(id, QVariant::fromValue(value));
            } else {
                // Completes from within the requested signal, that is, while open() is still
                // running.
                QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) {
                    dialogs.complete(id, QVariant::fromValue(value));
                });
                got = await(dialogs.open(QStringLiteral("any"), none));
            }
            ASSERT_TRUE(waitUntil([&] { return got.has_value(); })) << c.script;
            // No answer may still carry the QJSValue type.
            EXPECT_NE(got->metaType(), QMetaType::fromType<QJSValue>()) << c.script;
            // QVariant compares numbers by value, so 2 equals the engine's 2 or 2.0.
            EXPECT_EQ(*got, c.plain) << c.script << (session ? " (session)" : "");
        }
    }
    // Null stays null: "no answer".
    DialogService dialogs;
    // A script null must come out as a null QVariant.
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) {
        dialogs.complete(id, QVariant::fromValue(engine.evaluate(QStringLiteral("null"))));
    });
    const QVariantMap none;
    EXPECT_TRUE(await(dialogs.open(QStringLiteral("any"), none)).isNull());
}

TEST(Dialogs, TheLoadingDialogCoversTheTaskAndPassesAFailureOn) {
    DialogService dialogs;
    QList<bool> states;
    // The loading state is recorded at each change.
    QObject::connect(&dialogs, &DialogService::loadingChanged, [&] { states << dialogs.isLoading(); });
    auto failing = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        throw AppError(QStringLiteral("Invalid credentials"));
    };
    try {
        // The failing task throws after 20 ms; showLoading must rethrow the same AppError.
        await(dialogs.showLoading(failing()));
        ADD_FAILURE() << "the failure did not pass on";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid credentials"));
    }
    auto fine = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return 7;
    };
    EXPECT_EQ(await(dialogs.showLoading(fine())), 7);
    // Each task gives one true and then one false, so loading ends even when the task throws.
    EXPECT_EQ(states, (QList<bool>{true, false, true, false}));
}

TEST(FormattingTest, DatesAreUsEnglishAndTheContactTooltipHasOneLinePerContact) {
    // Built in the system time zone, so the formatted wall-clock time is 21:41 on any machine.
    const QDateTime when(QDate(2024, 3, 5), QTime(21, 41), QTimeZone::systemTimeZone());
    EXPECT_EQ(Formatting::date(when), QStringLiteral("Mar 5, 2024"));
    EXPECT_EQ(Formatting::time(when), QStringLiteral("9:41 PM"));
    EXPECT_EQ(Formatting::numericDate(when), QStringLiteral("3/5/2024"));

    // Phones come first, then emails; each contact gets its own line starting with its own symbol,
    // and the lines are joined with newlines.
    EXPECT_EQ(Formatting::contactTooltip({QStringLiteral("+1 555 0100")}, {}), QStringLiteral("\U0001F4DE +1 555 0100"));
    EXPECT_EQ(Formatting::contactTooltip({QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("a@b.c")}),
              QStringLiteral("\U0001F4DE 1\n\U0001F4DE 2\n\u2709\uFE0F a@b.c"));
}
