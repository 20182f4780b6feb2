#pragma once

// A recording stand-in for the host's printing channel: answers the queries from a script
// and keeps every "print" call with the image it was given, decoded at the moment of the
// call as the host decodes it, without an EXIF turn (the road deletes its working file
// right after).

#include "models/printer.h"
#include "platform/method_channel.h"
#include "printers/printers_windows.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace road_test {

struct ScriptSize {
    QString name;
    int code;
    double widthMm;
    double heightMm;
};

struct PrintCall {
    QVariantMap args;
    QImage image; // null when the file could not be read
    qint64 fileBytes = -1;

    QString path() const { return args.value(QStringLiteral("imagePath")).toString(); }
    int copies() const { return args.value(QStringLiteral("copies")).toInt(); }
    QString printer() const { return args.value(QStringLiteral("printerName")).toString(); }
    // -1 when no orientation was sent.
    int orientation() const {
        const QVariant v = args.value(QStringLiteral("orientation"));
        return v.isNull() ? -1 : v.toInt();
    }
};

class RecordingChannel {
public:
    RecordingChannel() {
        registry.setHandler(kPrintingChannelName, [this](const QString &method, const QVariant &arguments,
                                                         MethodResult result) { handle(method, arguments, result); });
    }

    MethodChannelRegistry registry;
    QStringList printers;                   // listed as ready
    QHash<QString, QList<ScriptSize>> sizes; // by printer
    QHash<QString, QVariantList> dpi;        // absent: [300, 300]
    std::optional<int> printErrorCode;       // answer "print" with PRINT_ERROR and this code
    QStringList failSizes;                   // printers whose "supportedSizes" fails
    // "print" calls are recorded and left unanswered, in `held`, for the test to answer.
    bool holdPrints = false;
    std::vector<MethodResult> held;
    QList<PrintCall> prints;
    int dpiQueries = 0;

private:
    void handle(const QString &method, const QVariant &arguments, const MethodResult &result) {
        const QVariantMap args = arguments.toMap();
        const QString printer = args.value(QStringLiteral("printerName")).toString();
        if (method == QLatin1String("list")) {
            QVariantList list;
            for (const QString &name : std::as_const(printers))
                list << QVariantMap{{QStringLiteral("name"), name},
                                    {QStringLiteral("driverName"), QStringLiteral("Script")},
                                    {QStringLiteral("status"), 1},
                                    {QStringLiteral("isDefault"), false}};
            return result.success(list);
        }
        if (method == QLatin1String("supportedSizes")) {
            if (failSizes.contains(printer))
                return result.error(QStringLiteral("SIZES_ERROR"), QStringLiteral("driver did not answer"));
            QVariantList list;
            for (const ScriptSize &s : sizes.value(printer))
                list << QVariantMap{{QStringLiteral("name"), s.name},
                                    {QStringLiteral("code"), s.code},
                                    {QStringLiteral("widthMm"), s.widthMm},
                                    {QStringLiteral("heightMm"), s.heightMm}};
            return result.success(list);
        }
        if (method == QLatin1String("getDpi")) {
            ++dpiQueries;
            return result.success(dpi.value(printer, QVariantList{300, 300}));
        }
        if (method == QLatin1String("getDefaultConfig"))
            return result.success(QVariant());
        if (method == QLatin1String("print")) {
            PrintCall call;
            call.args = args;
            QFile file(call.path());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                call.fileBytes = bytes.size();
                // As the host reads it: pixels as stored, no EXIF turn.
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                reader.setAutoTransform(false);
                call.image = reader.read();
            }
            prints.append(call);
            if (holdPrints) {
                held.push_back(result);
                return;
            }
            if (printErrorCode)
                return result.error(QStringLiteral("PRINT_ERROR"), QStringLiteral("An error occurred while printing."),
                                    *printErrorCode);
            return result.success(QVariant());
        }
        result.notImplemented();
    }
};

} // namespace road_test
