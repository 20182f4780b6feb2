#include "ui/events/copies_input.h"

#include "ui/events/event_dialogs.h"

QVariantMap CopiesInput::read(const QString &text) const {
    const event_dialogs::CopiesEntry entry = event_dialogs::readCopies(text);
    return {{QStringLiteral("keepOpen"), entry.kind == event_dialogs::CopiesEntry::keepOpen},
            {QStringLiteral("answer"),
             entry.kind == event_dialogs::CopiesEntry::number ? QVariant(entry.value) : QVariant()}};
}
