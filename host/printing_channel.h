#pragma once

// The host side of the method channel "com.orvella/printing": printer list, paper sizes,
// resolution, default settings, the settings dialog and photo printing, over CUPS.
// Queries run on worker threads and answer from there; prints run one at a time, in the
// order of their calls, on one print worker thread, so the window never waits for CUPS.

#include "cups_printers.h"
#include "device_mode.h"
#include "print_job.h"
#include "platform/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWindow>

#include <functional>
#include <optional>

namespace host {

inline const QString kPrintingChannel = QStringLiteral("com.orvella/printing");
inline const QString kNetworkChannel = QStringLiteral("com.orvella/network");
inline const QString kMdnsHostnameChannel = QStringLiteral("com.orvella/mdns_hostname");

// What the channel asks of CUPS. Tests replace it to reach failures that a real
// scheduler cannot be made to produce.
struct PrinterBackend {
    std::function<QList<PrinterEntry>()> listPrinters = host::listPrinters;
    std::function<QueueLookup(const QString &name, QueueInfo *info)> queryQueue = host::queryQueue;
    std::function<int(const PrintRequest &request)> printImage = host::printImage;
};

class PrintingChannel : public QObject {
    Q_OBJECT
public:
    // Shows the settings dialog for a queue starting from the given settings and calls
    // done with the confirmed settings, or nothing when the operator cancels.
    using OptionsPresenter = std::function<void(const QueueInfo &queue, const DeviceMode &start,
                                                std::function<void(std::optional<DeviceMode>)> done)>;

    explicit PrintingChannel(QObject *parent = nullptr);
    ~PrintingChannel() override;

    void handle(const QString &method, const QVariant &arguments, const MethodResult &result);

    void setOptionsPresenter(OptionsPresenter presenter);
    void setBackend(PrinterBackend backend);
    // The station's window: the settings dialog opens over it (its transient parent), so
    // it never hides behind a full-screen station.
    void setDialogParent(QWindow *window);
    // Blocks until every query and print handed out so far has answered.
    void waitForIdle();

private:
    void configure(const QString &printerName, std::optional<DeviceMode> start, MethodResult result);

    QThreadPool _queries;
    QThreadPool _prints;
    PrinterBackend _backend;
    QPointer<QWindow> _dialogParent;
    OptionsPresenter _presenter;
};

// Binds the three channels of the host; network and host-name calls answer "not
// implemented" until their services exist.
void registerHostChannels(MethodChannelRegistry &registry, PrintingChannel &printing);
void unregisterHostChannels(MethodChannelRegistry &registry);

// The presenter that opens OptionsDialog (needs a QApplication) as a transient child of
// the window that `parentWindow` gives (the focused window when it gives none).
PrintingChannel::OptionsPresenter dialogOptionsPresenter(std::function<QWindow *()> parentWindow = {});

} // namespace host
