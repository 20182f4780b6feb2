/*
 * FakePrintingChannel installs handle() on its own MethodChannelRegistry under
 * kPrintingChannelName, so code given &registry calls it as it would the host. handle() first
 * records every call with its arguments in calls, then picks a reply by method from the public
 * fields: printers or rawList for "list", sizes per printer for "supportedSizes", and dpi and
 * defaultConfig per printer. For "print" it answers success, a PRINT_ERROR or a held reply. Tests
 * change these fields between calls to script what the next reply says.
 */
#pragma once

// A scripted stand-in for the host's printing channel, registered on its own registry.
// Tests set the printers, sizes and resolutions it reports and read back every call.

#include "models/printer.h"
#include "platform/method_channel.h"
#include "printers/printers_windows.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

struct FakePrinter {
    QString name;
    int status = 1; // channel numbers: 1 ready, 2 busy, 3 attention, other disconnected
    QString driverName = QStringLiteral("Fake Driver");
    bool isDefault = false;
};

struct FakeSize {
    QString name;
    int code;
    double widthMm;
    double heightMm;
};

class FakePrintingChannel {
public:
    struct Call {
        QString method;
        QVariantMap args;
    };

    // The handler captures this; since registry is a member, the handler lives no longer than the
    // fake.
    FakePrintingChannel() {
        registry.setHandler(kPrintingChannelName, [this](const QString &method, const QVariant &arguments,
                                                         MethodResult result) { handle(method, arguments, result); });
    }

    void setPrinters(const QList<FakePrinter> &list) { printers = list; }

    // Returns the recorded calls for one method name, in the order they were made.
    QList<Call> callsOf(const QString &method) const {
        QList<Call> out;
        for (const Call &c : calls)
            if (c.method == method)
                out << c;
        return out;
    }

    MethodChannelRegistry registry;
    QList<FakePrinter> printers;
    QHash<QString, QList<FakeSize>> sizes;
    QHash<QString, QVariant> dpi;           // absent: [300, 300]
    QHash<QString, QVariant> defaultConfig; // absent: null
    // Set to answer "list" with a raw value instead of `printers`.
    std::optional<QVariant> rawList;
    // Set to fail "print" with PRINT_ERROR and this code.
    std::optional<int> printErrorCode;
    // Set to fail "list" with an error reply.
    bool failList = false;
    // Set to leave "print" calls unanswered until answerHeldPrints().
    bool holdPrints = false;
    // Replies held while holdPrints is set. Each stays pending until answerHeldPrints answers it
    // with 0.
    QList<MethodResult> heldPrints;
    // Answers every held reply once, then clears the list, so a second call answers nothing again.
    void answerHeldPrints() {
        for (const MethodResult &result : std::as_const(heldPrints))
            result.success(0);
        heldPrints.clear();
    }
    QList<Call> calls;

private:
    void handle(const QString &method, const QVariant &arguments, const MethodResult &result) {
        // Calls are recorded before any reply, including failed and held ones, so callsOf counts
        // every attempt.
        calls.append({method, arguments.toMap()});
        // printerName is read for every method. When a call has none, the key is empty and the
        // per-printer lookups fall back to their defaults.
        const QString printer = arguments.toMap().value(QStringLiteral("printerName")).toString();
        if (method == QLatin1String("list")) {
            // failList takes precedence over rawList, which takes precedence over the printers
            // list.
            if (failList)
                return result.error(QStringLiteral("LIST_ERROR"), QStringLiteral("listing failed"));
            if (rawList)
                return result.success(*rawList);
            QVariantList list;
            for (const FakePrinter &p : printers)
                list << QVariantMap{{QStringLiteral("name"), p.name},
                                    {QStringLiteral("driverName"), p.driverName},
                                    {QStringLiteral("status"), p.status},
                                    {QStringLiteral("isDefault"), p.isDefault}};
            return result.success(list);
        }
        if (method == QLatin1String("supportedSizes")) {
            QVariantList list;
            for (const FakeSize &s : sizes.value(printer))
                list << QVariantMap{{QStringLiteral("name"), s.name},
                                    {QStringLiteral("code"), s.code},
                                    {QStringLiteral("widthMm"), s.widthMm},
                                    {QStringLiteral("heightMm"), s.heightMm}};
            return result.success(list);
        }
        if (method == QLatin1String("getDpi"))
            return result.success(dpi.value(printer, QVariantList{300, 300}));
        if (method == QLatin1String("getDefaultConfig"))
            return result.success(defaultConfig.value(printer));
        if (method == QLatin1String("print")) {
            // holdPrints takes precedence over printErrorCode, so a held call gets no error even
            // if a code is set.
            if (holdPrints)
                return heldPrints.append(result);
            if (printErrorCode)
                return result.error(QStringLiteral("PRINT_ERROR"), QStringLiteral("An error occurred while printing."),
                                    *printErrorCode);
            return result.success(0);
        }
        // Any other method name gets a not-implemented reply.
        result.notImplemented();
    }
};
