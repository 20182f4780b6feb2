#pragma once

// The printers card's backend: "Refresh printers", and the settings strip's three app-wide
// print settings (automatic printing, the test print on (re)connection, the default
// margins), each read from and written to the print controller, which stores it.
//
//   PrintersSectionBackend { id: backend; scope: section.scope }
//   Switch { checked: backend.autoprint; onToggled: backend.autoprint = checked }

#include "models/margin_config.h"
#include "models/printer.h"
#include "ui/printers/printer_dialogs.h"
#include "ui/scope_backend.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <QtQml/qqmlregistration.h>

#include <optional>

class PrintersSectionBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool autoprint READ autoprint WRITE setAutoprint NOTIFY settingsChanged)
    // "Test Print:" entries, in this order: "Every Reconnect", "First Connect Only", "Off".
    Q_PROPERTY(QStringList testPrintLabels READ testPrintLabels CONSTANT)
    // The entry of the current confirmation print mode; setting -1 (no choice) changes nothing.
    Q_PROPERTY(int testPrintIndex READ testPrintIndex WRITE setTestPrintIndex NOTIFY settingsChanged)
public:
    explicit PrintersSectionBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    bool autoprint() const;
    void setAutoprint(bool on);
    QStringList testPrintLabels() const;
    int testPrintIndex() const;
    void setTestPrintIndex(int index);

    Q_INVOKABLE void refresh() { refreshPrinters(); }
    Q_INVOKABLE void editDefaultMargins() { _editDefaultMargins(); }

    // Lists the printers again now; a failure is logged and changes nothing on the card.
    QCoro::Task<void> refreshPrinters();
    // The visual margin editor in defaults mode over the default margins; what it returns
    // becomes the default margins, nothing (closed without applying) changes nothing.
    QCoro::Task<void> _editDefaultMargins();

    // The default margins are edited on a fixed sample: "4x6", code "default", 152 x 102 mm
    // (landscape), normal mode, 300 x 300 dpi, with the selected printer (if any).
    static printer_dialogs::MarginEditRequest defaultMarginsRequest(const MarginConfig &defaults,
                                                                     const std::optional<Printer> &selected);

signals:
    void settingsChanged();

protected:
    void attach() override;
};
