#pragma once

// The host side of the method channel "com.orvella/printing": printer list, paper sizes,
// resolution, default settings, the settings dialog and photo printing, over CUPS.
// Queries run on worker threads and answer from there; prints run one at a time, in the
// order of their calls, on one print worker thread, so the window never waits for CUPS.

#include "cups_printers.h"
#include "device_mode.h"
#include "platform/method_channel.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace host {

inline const QString kPrintingChannel = QStringLiteral("com.orvella/printing");
inline const QString kNetworkChannel = QStringLiteral("com.orvella/network");
inline const QString kMdnsHostnameChannel = QStringLiteral("com.orvella/mdns_hostname");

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
    // Blocks until every query and print handed out so far has answered.
    void waitForIdle();

private:
    void configure(const QString &printerName, std::optional<DeviceMode> start, MethodResult result);

    QThreadPool _queries;
    QThreadPool _prints;
    OptionsPresenter _presenter;
};

// Binds the three channels of the host; network and host-name calls answer "not
// implemented" until their services exist.
void registerHostChannels(MethodChannelRegistry &registry, PrintingChannel &printing);
void unregisterHostChannels(MethodChannelRegistry &registry);

// The presenter that opens OptionsDialog (needs a QApplication).
PrintingChannel::OptionsPresenter dialogOptionsPresenter();

} // namespace host
