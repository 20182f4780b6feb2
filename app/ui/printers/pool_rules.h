#pragma once

// What the "Print Pools" card and the pool editor show and do with pools, as plain
// functions: the counts of a row, its queue badge, its texts, when the editor may save,
// and how an edit's printer names become the pool's printers again.

#include "models/print_pool.h"
#include "models/printer.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace pool_rules {

// The sizes the editor offers as chips, in order; a " strip" entry takes strip prints.
const QStringList &sizeChoices();

// Pool printers that the last refresh saw connected or printing (names it did not see
// do not count).
int onlineCount(const PrintPool &pool, const QMap<QString, PrinterStatus> &statuses);
// Open jobs over the pool's printers (a printer without a count has none).
int queuedCount(const PrintPool &pool, const QMap<QString, int> &jobCounts);

// The queue badge's colours: none queued, a few (1 to 5), too many (6 or more).
enum class QueueLoad { idle, busy, overloaded };
QueueLoad queueLoad(int queued);
// "neutral", "accent", "error" for QML.
QString queueLoadName(QueueLoad load);

// "All sizes"; up to three joined by ", "; more: the first three and "...".
QString formatSizesList(const QStringList &sizes);
// "1 pool", "<n> pools".
QString poolCountText(int pools);
// "<n> printer(s) (<k> online) · <sizes>".
QString printerLine(const PrintPool &pool, const QMap<QString, PrinterStatus> &statuses);

// The editor's status word under a printer and its colour's name ("green", "grey",
// "blue", "red").
struct StatusWord {
    QString text;
    QString colour;
};
StatusWord statusWord(PrinterStatus status);

// The editor's "Save": a name that is not only white space, a printer and a size.
bool canSave(const QString &name, const QStringList &printers, const QStringList &sizes);

// What the editor answers.
struct PoolEdit {
    QString name; // trimmed
    QStringList printers;
    QStringList sizes;
    bool isDefault = false;

    QVariantMap toVariant() const;
    // None for anything but a map with a text "name" (an editor that closed without saving).
    static std::optional<PoolEdit> fromVariant(const QVariant &answer);
};

// The pool's printers after an edit, in the order of `names`: a printer the pool had
// keeps its entry as it was (priority, enabled flag, last counts), a new one starts with
// priority 0, enabled, no jobs and connected; printers not named are dropped.
std::vector<PoolPrinter> mergePrinters(const std::vector<PoolPrinter> &before, const QStringList &names);
// The pool as an edit leaves it: id and enabled flag kept.
PrintPool applyEdit(const PrintPool &pool, const PoolEdit &edit);

} // namespace pool_rules
