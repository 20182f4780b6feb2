#pragma once

// Import of the printer configurations that the remote configuration names for this
// platform ("printerConfigs" → "linux": a list of ".pcfg" file names beside the remote
// configuration). Each file goes to the installed printers of its "printer" name, or, when
// none has that name, to those whose driver name matches ("driverName", else "printer",
// ignoring case). A printer the operator has configured by hand keeps its settings. Each
// name fails on its own; afterwards the print controller reloads its size lists.
//
// main starts it without waiting, only when this start loaded a new remote configuration.
// It stops quietly when the print controller goes away meanwhile.

#include <QCoro/QCoroTask>

#include <memory>

class PrintController;
class RemoteConfig;

QCoro::Task<void> loadPrinterConfigs(std::shared_ptr<const RemoteConfig> remoteConfig, PrintController &printController);
