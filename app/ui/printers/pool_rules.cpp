#include "ui/printers/pool_rules.h"

#include <QVariantList>

#include <algorithm>

namespace pool_rules {

const QStringList &sizeChoices() {
    static const QStringList sizes{
        QStringLiteral("6x4"),  QStringLiteral("6x4 strip"),  QStringLiteral("4x6"),  QStringLiteral("4x6 strip"),
        QStringLiteral("6x8"),  QStringLiteral("6x8 strip"),  QStringLiteral("8x6"),  QStringLiteral("8x6 strip"),
        QStringLiteral("5x7"),  QStringLiteral("5x7 strip"),  QStringLiteral("7x5"),  QStringLiteral("7x5 strip"),
        QStringLiteral("8x10"), QStringLiteral("8x10 strip"), QStringLiteral("10x8"), QStringLiteral("10x8 strip"),
        QStringLiteral("4x4"),  QStringLiteral("4x4 strip"),
    };
    return sizes;
}

int onlineCount(const PrintPool &pool, const QMap<QString, PrinterStatus> &statuses) {
    return int(std::count_if(pool.printers.begin(), pool.printers.end(), [&](const PoolPrinter &printer) {
        const auto it = statuses.constFind(printer.printerName);
        return it != statuses.constEnd() && (*it == PrinterStatus::connected || *it == PrinterStatus::printing);
    }));
}

int queuedCount(const PrintPool &pool, const QMap<QString, int> &jobCounts) {
    int total = 0;
    for (const PoolPrinter &printer : pool.printers)
        total += jobCounts.value(printer.printerName, 0);
    return total;
}

QueueLoad queueLoad(int queued) {
    if (queued <= 0)
        return QueueLoad::idle;
    return queued < 6 ? QueueLoad::busy : QueueLoad::overloaded;
}

QString queueLoadName(QueueLoad load) {
    switch (load) {
    case QueueLoad::idle:
        return QStringLiteral("neutral");
    case QueueLoad::busy:
        return QStringLiteral("accent");
    case QueueLoad::overloaded:
        break;
    }
    return QStringLiteral("error");
}

QString formatSizesList(const QStringList &sizes) {
    if (sizes.isEmpty())
        return QStringLiteral("All sizes");
    if (sizes.size() > 3)
        return sizes.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral("...");
    return sizes.join(QStringLiteral(", "));
}

QString poolCountText(int pools) {
    return QString::number(pools) + (pools == 1 ? QStringLiteral(" pool") : QStringLiteral(" pools"));
}

QString printerLine(const PrintPool &pool, const QMap<QString, PrinterStatus> &statuses) {
    const int printers = int(pool.printers.size());
    return QString::number(printers) + (printers == 1 ? QStringLiteral(" printer") : QStringLiteral(" printers")) +
           QStringLiteral(" (") + QString::number(onlineCount(pool, statuses)) + QStringLiteral(" online) \u00B7 ") +
           formatSizesList(pool.sizes);
}

StatusWord statusWord(PrinterStatus status) {
    switch (status) {
    case PrinterStatus::connected:
        return {QStringLiteral("Ready"), QStringLiteral("green")};
    case PrinterStatus::disconnected:
        return {QStringLiteral("Offline"), QStringLiteral("grey")};
    case PrinterStatus::printing:
        return {QStringLiteral("Printing"), QStringLiteral("blue")};
    case PrinterStatus::error:
        break;
    }
    return {QStringLiteral("Error"), QStringLiteral("red")};
}

bool canSave(const QString &name, const QStringList &printers, const QStringList &sizes) {
    return !name.trimmed().isEmpty() && !printers.isEmpty() && !sizes.isEmpty();
}

QVariantMap PoolEdit::toVariant() const {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("printers"), printers},
            {QStringLiteral("sizes"), sizes},
            {QStringLiteral("isDefault"), isDefault}};
}

std::optional<PoolEdit> PoolEdit::fromVariant(const QVariant &answer) {
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    const QVariant name = map.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    PoolEdit edit;
    edit.name = name.toString().trimmed();
    edit.printers = map.value(QStringLiteral("printers")).toStringList();
    edit.sizes = map.value(QStringLiteral("sizes")).toStringList();
    edit.isDefault = map.value(QStringLiteral("isDefault")).toBool();
    return edit;
}

std::vector<PoolPrinter> mergePrinters(const std::vector<PoolPrinter> &before, const QStringList &names) {
    std::vector<PoolPrinter> printers;
    for (const QString &name : names) {
        const auto kept = std::find_if(before.begin(), before.end(),
                                       [&](const PoolPrinter &printer) { return printer.printerName == name; });
        if (kept != before.end()) {
            printers.push_back(*kept);
        } else {
            PoolPrinter added;
            added.printerName = name;
            printers.push_back(added);
        }
    }
    return printers;
}

PrintPool applyEdit(const PrintPool &pool, const PoolEdit &edit) {
    return pool.copyWith({.isDefault = edit.isDefault,
                          .name = edit.name,
                          .printers = mergePrinters(pool.printers, edit.printers),
                          .sizes = edit.sizes});
}

} // namespace pool_rules
