// velloway-print: drives the printing channel from a shell, the way the app calls it.
//
//   velloway-print list
//   velloway-print sizes|dpi|config <printer>
//   velloway-print print <printer> <image> [--copies N] [--orientation N] [--size CODE]
//                        [--margins T,B,L,R] [--no-config]
//
// "print" sends the printer's default settings as "configuration" (as the app does when
// nothing is stored) unless --no-config is given. Answers are printed as JSON.
#include "printing_channel.h"

#include "platform/leftover_work.h"
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QEventLoop>

#include <cstdio>

namespace {

QVariant jsonable(const QVariant &value) {
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    return value;
}

int usage() {
    std::fprintf(stderr, "usage: velloway-print list | sizes|dpi|config <printer> | print <printer> <image> "
                         "[--copies N] [--orientation N] [--size CODE] [--margins T,B,L,R] [--no-config]\n");
    return 2;
}

// One call through the registry, waited for in a local event loop.
MethodReply call(const QString &method, const QVariant &arguments = {}) {
    MethodReply reply;
    QEventLoop loop;
    MethodChannelRegistry::instance().invoke(host::kPrintingChannel, method, arguments,
                                             [&](const MethodReply &r) {
                                                 reply = r;
                                                 loop.quit();
                                             });
    loop.exec();
    return reply;
}

int runCommand(const QStringList &args) {
    const QString command = args.at(0);
    int exitCode = 0;
        MethodReply reply;
        if (command == QLatin1String("list")) {
            reply = call(QString::fromUtf8("list"));
        } else if (args.size() >= 2 && (command == QLatin1String("sizes") || command == QLatin1String("dpi") ||
                                         command == QLatin1String("config"))) {
            const QString method = command == QLatin1String("sizes") ? QString::fromUtf8("supportedSizes")
                                   : command == QLatin1String("dpi") ? QString::fromUtf8("getDpi")
                                                                     : QString::fromUtf8("getDefaultConfig");
            reply = call(method, QVariantMap{{QString::fromUtf8("printerName"), args.at(1)}});
        } else if (args.size() >= 3 && command == QLatin1String("print")) {
            QVariantMap map{{QString::fromUtf8("printerName"), args.at(1)}, {QString::fromUtf8("imagePath"), args.at(2)}};
            bool sendConfig = true;
            for (int i = 3; i < args.size(); ++i) {
                const QString &a = args.at(i);
                const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
                if (a == QLatin1String("--no-config")) {
                    sendConfig = false;
                } else if (a == QLatin1String("--copies")) {
                    map.insert(QString::fromUtf8("copies"), next.toInt()), ++i;
                } else if (a == QLatin1String("--orientation")) {
                    map.insert(QString::fromUtf8("orientation"), next.toInt()), ++i;
                } else if (a == QLatin1String("--size")) {
                    map.insert(QString::fromUtf8("size"), next.toInt()), ++i;
                } else if (a == QLatin1String("--margins")) {
                    const QStringList m = next.split(QLatin1Char(','));
                    const QStringList keys{QString::fromUtf8("marginTop"), QString::fromUtf8("marginBottom"),
                                           QString::fromUtf8("marginLeft"), QString::fromUtf8("marginRight")};
                    for (int k = 0; k < 4 && k < m.size(); ++k)
                        map.insert(keys.at(k), m.at(k).toInt());
                    ++i;
                }
            }
            if (sendConfig) {
                const MethodReply config = call(
                    QString::fromUtf8("getDefaultConfig"), QVariantMap{{QString::fromUtf8("printerName"), args.at(1)}});
                if (config.isSuccess() && !config.value.isNull())
                    map.insert(QString::fromUtf8("configuration"), config.value);
            }
            reply = call(QString::fromUtf8("print"), map);
        } else {
            return usage();
        }
        if (reply.isSuccess()) {
            const QVariant value = jsonable(reply.value);
            const QByteArray text = QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact);
            std::printf("%s\n", text.mid(1, text.size() - 2).constData());
        } else if (reply.isError()) {
            std::printf("error %s: %s (%s)\n", qPrintable(reply.code), qPrintable(reply.message),
                        qPrintable(reply.details.toString()));
            exitCode = 1;
        } else {
            std::printf("not implemented\n");
            exitCode = 1;
        }
        return exitCode;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();

    auto &registry = MethodChannelRegistry::instance();
    host::PrintingChannel printing;
    printing.setOptionsPresenter({});
    host::registerHostChannels(registry, printing);

    const int code = runCommand(args);
    // What was left waiting as the command's objects went ends now, before the process does.
    finishLeftoverWork();
    host::unregisterHostChannels(registry);
    return code;
}
