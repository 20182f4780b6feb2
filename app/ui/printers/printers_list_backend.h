#pragma once

// The printers list's backend (the list of the printers page's card and of the start-up
// "Select Printer" dialog): a row's gear opens that printer's configuration screen as a
// full page and, once the page has been closed (saved or not), the selected printer's size
// lists are read again, so printing and the network print service follow what was saved.
// The help button opens the remote configuration's "missingPrinterHelpUrl", only when it
// is a web address.
//
//   PrintersListBackend { id: backend; scope: list.scope }
//   onClicked: backend.configure(row.name)

#include "ui/scope_backend.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <QtQml/qqmlregistration.h>

class PrintersListBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PrintersListBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    Q_INVOKABLE void configure(const QString &printerName) { openConfiguration(printerName); }
    // Returns whether an address was handed to the launcher.
    Q_INVOKABLE bool openHelp();

    // Pushes the configuration screen of the listed printer of that name and waits until it
    // has been closed, then for the size lists.
    QCoro::Task<void> openConfiguration(const QString &printerName);

protected:
    void attach() override {}
};
