#pragma once

// The host's printing channel, on the process-wide registry, as a station with the given
// printers answers it: "list" gives them, "supportedSizes" what `sizes` gives for the
// printer's name (none without it), "getDpi" 300 × 300; with `printed`, "print" hands its
// arguments there and succeeds (and "getDefaultConfig" gives none, the driver's own
// settings); any other method is not implemented. A size is a map as the host sends it ("name", "code", "widthMm", "heightMm"). A printer is a map as the host sends it ("name",
// "driverName", "status" 1 ready / 2 busy / 3 needs attention / 0 offline, "isDefault").

#include "platform/method_channel.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace testing_support {

inline const QString kPrintingChannel = QStringLiteral("com.orvella/printing");

inline void installPrintingChannelStub(std::function<QVariantList()> printers,
                                       std::function<QVariantList(const QString &)> sizes = {},
                                       std::function<void(const QVariantMap &)> printed = {}) {
    MethodChannelRegistry::instance().setHandler(
        kPrintingChannel,
        [printers, sizes, printed](const QString &method, const QVariant &arguments, MethodResult result) {
            if (method == QLatin1String("list"))
                result.success(printers());
            else if (method == QLatin1String("supportedSizes"))
                result.success(sizes ? sizes(arguments.toMap().value(QStringLiteral("printerName")).toString())
                                     : QVariantList{});
            else if (method == QLatin1String("getDpi"))
                result.success(QVariantList{300, 300});
            else if (method == QLatin1String("getDefaultConfig") && printed)
                result.success(QVariant()); // the driver's own settings
            else if (method == QLatin1String("print") && printed) {
                printed(arguments.toMap());
                result.success(QVariant());
            } else
                result.notImplemented();
        });
}

inline void removePrintingChannelStub() { MethodChannelRegistry::instance().removeHandler(kPrintingChannel); }

inline QVariantMap stubPrinter(const QString &name, int status, const QString &driverName, bool isDefault = false) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("driverName"), driverName},
            {QStringLiteral("status"), status},
            {QStringLiteral("isDefault"), isDefault}};
}

} // namespace testing_support
