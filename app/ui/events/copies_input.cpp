#include "ui/events/copies_input.h"

#include "printers/printers_windows.h"
#include "ui/events/event_dialogs.h"

QVariantMap CopiesInput::read(const QString &text) const {
    using Entry = event_dialogs::CopiesEntry;
    const Entry entry = event_dialogs::readCopies(text);
    return {{QStringLiteral("keepOpen"), entry.kind == Entry::keepOpen || entry.kind == Entry::tooMany},
            {QStringLiteral("answer"), entry.kind == Entry::number ? QVariant(entry.value) : QVariant()},
            {QStringLiteral("error"), entry.kind == Entry::tooMany ? tooManyText() : QString()}};
}

QString CopiesInput::tooManyText() { return QStringLiteral("At most %1 copies").arg(kMaxPrintCopies); }
