#include "printers/printer_configs.h"

#include "controllers/print_controller.h"
#include "printers/printers_windows.h"
#include "services/remote_config.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "platform/log.h"

#include <QPointer>

using json = nlohmann::ordered_json;

namespace {

QString nameText(const json &name) {
    return name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString::fromStdString(name.dump());
}

std::optional<QString> optionalText(const json &object, const char *key) {
    if (!object.contains(key) || object.at(key).is_null())
        return std::nullopt;
    if (!object.at(key).is_string())
        throw AppError(QStringLiteral("\"%1\" is not a text").arg(QString::fromLatin1(key)));
    return QString::fromStdString(object.at(key).get<std::string>());
}

// The installed printers a configuration file is meant for.
std::vector<Printer> targetsOf(const std::vector<Printer> &installed, const QString &printer,
                               const std::optional<QString> &driverName) {
    std::vector<Printer> targets;
    for (const Printer &p : installed)
        if (p.name == printer)
            targets.push_back(p);
    if (!targets.empty())
        return targets;
    const QString driver = driverName.value_or(printer);
    for (const Printer &p : installed)
        if (p.driverName && p.driverName->compare(driver, Qt::CaseInsensitive) == 0)
            targets.push_back(p);
    return targets;
}

} // namespace

QCoro::Task<void> loadPrinterConfigs(std::shared_ptr<const RemoteConfig> remoteConfig, PrintController &printControllerArg) {
    QPointer<PrintController> controller(&printControllerArg);
    const std::shared_ptr<const RemoteConfig> config = remoteConfig;

    json names = json::array();
    std::vector<Printer> installed;
    try {
        json printerConfigs = config->get(QStringLiteral("printerConfigs"));
        if (printerConfigs.is_null())
            printerConfigs = json::object();
        if (!printerConfigs.is_object())
            throw AppError(QStringLiteral("\"printerConfigs\" is not an object"));
        if (printerConfigs.contains(kRemotePlatformKey) && !printerConfigs.at(kRemotePlatformKey).is_null()) {
            names = printerConfigs.at(kRemotePlatformKey);
            if (!names.is_array())
                throw AppError(QStringLiteral("\"printerConfigs.%1\" is not a list").arg(QString::fromLatin1(kRemotePlatformKey)));
        }
        installed = co_await controller->printersAccess().list();
    } catch (const std::exception &error) {
        devLog(QStringLiteral("unable to load printer configs: ") + QString::fromUtf8(error.what()));
        co_return;
    }

    for (const json &name : names) {
        if (!controller)
            co_return;
        const QString label = nameText(name);
        try {
            if (!name.is_string())
                throw AppError(QStringLiteral("the name is not a text"));
            const std::optional<QString> text = co_await config->fetchFile(label);
            if (!controller)
                co_return;
            if (!text) {
                devLog(QStringLiteral("no config for %1 on this platform").arg(label));
                continue;
            }
            const json file = parsePrinterConfigFile(text->toUtf8());
            if (!file.is_object())
                throw AppError(QStringLiteral("the configuration is not an object"));
            if (!file.contains("printer") || !file.at("printer").is_string())
                throw AppError(QStringLiteral("\"printer\" is not a text"));
            const QString printer = QString::fromStdString(file.at("printer").get<std::string>());
            const std::optional<QString> driverName = optionalText(file, "driverName");

            const std::vector<Printer> targets = targetsOf(installed, printer, driverName);
            if (targets.empty()) {
                devLog(QStringLiteral("no installed printer for config %1").arg(printer));
                continue;
            }
            for (const Printer &target : targets) {
                if (!controller)
                    co_return;
                const Store modified = controller->database().store(printerOptionsModifiedStore);
                if (modified.contains(target.name)) {
                    devLog(QStringLiteral("user modified %1 config, skipping").arg(target.name));
                    continue;
                }
                const QString targetName = target.name;
                const std::optional<QString> refused = co_await controller->printersAccess().importConfig(targetName, file);
                if (refused)
                    throw AppError(*refused);
                devLog(QStringLiteral("updated config for %1 (from pcfg: %2)").arg(target.name, printer));
            }
        } catch (const std::exception &error) {
            devLog(QStringLiteral("unable to load config for %1: %2").arg(label, QString::fromUtf8(error.what())));
        }
    }
    if (controller)
        co_await controller->refreshPrintSizes();
}
