/*
 * Each helper opens one kiosk dialog kind through the dialog service, awaits its raw QVariant
 * answer and narrows it to a typed optional. A null answer ends as nothing for every kind, so
 * callers only ever handle typed values.
 */
#include "ui/kiosk/kiosk_dialogs.h"

#include "ui/kiosk/kiosk_rules.h"

#include <QUrl>

namespace kiosk_dialogs {

QCoro::Task<std::optional<int>> showKioskCopiesDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(copies, none);
    bool ok = false;
    // With ok, answers that are not numbers are rejected. The range check then keeps the count
    // between the counter's minimum and maximum, so 0 or "abc" gives nothing.
    const int value = answer.toInt(&ok);
    if (answer.isNull() || !ok || value < kiosk::CopiesCounter::minimum || value > kiosk::CopiesCounter::maximum)
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<std::optional<bool>> showKioskPinDialog(DialogService &dialogs, int pinLength, QPointer<QObject> guard) {
    QVariantMap arguments{{QStringLiteral("length"), pinLength}};
    if (guard)
        arguments.insert(QStringLiteral("guard"), QVariant::fromValue(guard.data()));
    const QVariant answer = co_await dialogs.open(pin, arguments);
    // Only a real bool counts. A null from a tap outside, or any other type, gives nothing.
    if (answer.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<std::optional<QString>> showKioskEventPicker(DialogService &dialogs, const QVariantList &events) {
    const QVariantMap arguments{{QStringLiteral("events"), events}};
    const QVariant answer = co_await dialogs.open(eventPicker, arguments);
    const QString code = answer.toString();
    // An empty code is treated like a cancel.
    if (answer.isNull() || code.isEmpty())
        co_return std::nullopt;
    co_return code;
}

QCoro::Task<std::optional<QString>> showKioskPinChangeDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(pinChange, none);
    if (answer.isNull())
        co_return std::nullopt;
    // Any non-null answer goes through normalisedPin, and whatever that returns is the answer.
    co_return kiosk::normalisedPin(answer.toString());
}

QCoro::Task<std::optional<QString>> chooseVideoFile(DialogService &dialogs) {
    const QVariantMap arguments{{QStringLiteral("nameFilters"), videoNameFilters()}};
    const QVariant answer = co_await dialogs.open(videoFile, arguments);
    if (answer.isNull())
        co_return std::nullopt;
    // The chooser answers a file address; a plain path is taken as it is.
    const QString text = answer.toString();
    const QUrl url(text);
    const QString path = url.isLocalFile() ? url.toLocalFile() : text;
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QStringList videoNameFilters() {
    // The last filter lets any file be picked.
    return {QStringLiteral("Video files (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.wmv *.mpg *.mpeg *.ogv)"),
            QStringLiteral("All files (*)")};
}

} // namespace kiosk_dialogs
