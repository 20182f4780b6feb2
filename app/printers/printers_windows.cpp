#include "printers/printers_windows.h"

#include "models/bounded_json.h"
#include "models/margin_limits.h"

#include "models/model_json.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/settings_blob.h"
#include "utils.h"

#include <cmath>
#include <coroutine>

using nlohmann::ordered_json;

namespace {

bool isInteger(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

QString kindOf(const QVariant &v) { return isNull(v) ? QString::fromUtf8("null") : QString::fromUtf8(v.typeName()); }

[[noreturn]] void typeError(const QString &what, const QString &expected, const QVariant &got) {
    throw ModelTypeError(QString::fromUtf8("%1: expected %2, got %3").arg(what, expected, kindOf(got)).toStdString());
}

// A reply value in JSON form (for the model readers). Bytes become a list of numbers.
ordered_json toJson(const QVariant &v) {
    if (isNull(v))
        return nullptr;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isInteger(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toStdString();
    if (v.typeId() == QMetaType::QByteArray) {
        ordered_json list = ordered_json::array();
        for (char c : v.toByteArray())
            list.push_back(int(quint8(c)));
        return list;
    }
    if (v.typeId() == QMetaType::QVariantList) {
        ordered_json list = ordered_json::array();
        for (const QVariant &item : v.toList())
            list.push_back(toJson(item));
        return list;
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        ordered_json map = ordered_json::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            map[it.key().toStdString()] = toJson(it.value());
        return map;
    }
    typeError(QString::fromUtf8("reply value"), QString::fromUtf8("a codec value"), v);
}

QVariantList requireList(const QVariant &reply, const QString &method) {
    if (reply.typeId() != QMetaType::QVariantList)
        typeError(QString::fromUtf8("\"%1\" reply").arg(method), QString::fromUtf8("a list"), reply);
    return reply.toList();
}

QVariantMap requireMap(const QVariant &item, const QString &method) {
    if (item.typeId() != QMetaType::QVariantMap)
        typeError(QString::fromUtf8("\"%1\" entry").arg(method), QString::fromUtf8("a map"), item);
    return item.toMap();
}

Printer printerFromMap(const QVariantMap &map) {
    const QVariant name = map.value(QString::fromUtf8("name"));
    if (name.typeId() != QMetaType::QString)
        typeError(QString::fromUtf8("\"name\""), QString::fromUtf8("String"), name);
    const QVariant isDefault = map.value(QString::fromUtf8("isDefault"));
    if (isDefault.typeId() != QMetaType::Bool)
        typeError(QString::fromUtf8("\"isDefault\""), QString::fromUtf8("bool"), isDefault);
    Printer printer;
    printer.name = name.toString();
    printer.isDefault = isDefault.toBool();
    const QVariant driver = map.value(QString::fromUtf8("driverName"));
    if (!isNull(driver)) {
        if (driver.typeId() != QMetaType::QString)
            typeError(QString::fromUtf8("\"driverName\""), QString::fromUtf8("String?"), driver);
        printer.driverName = driver.toString();
    }
    const QVariant status = map.value(QString::fromUtf8("status"));
    if (!isNull(status) && !isInteger(status))
        typeError(QString::fromUtf8("\"status\""), QString::fromUtf8("int?"), status);
    printer.status = printerStatusFromCode(isNull(status) ? 0 : status.toLongLong());
    return printer;
}

// The bytes of a "configuration" list, or nothing when it is not a list of byte values.
std::optional<QByteArray> byteList(const ordered_json &list) {
    if (!list.is_array())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(list.size()));
    for (const ordered_json &item : list) {
        const std::optional<qint64> b = model_json::integerValue(item);
        if (!b || *b < 0 || *b > 255)
            return std::nullopt;
        bytes.append(char(quint8(*b)));
    }
    return bytes;
}

// A stored "configuration": a list of byte values. Anything else fails the print.
std::optional<QByteArray> storedConfiguration(const ordered_json &record, const QString &key) {
    if (!record.is_object() || !record.contains("configuration"))
        return std::nullopt;
    if (std::optional<QByteArray> bytes = byteList(record.at("configuration")))
        return bytes;
    throw AppError(QString::fromUtf8("Printer options %1: \"configuration\" is not a list of byte values").arg(key));
}

// The bytes of a "configuration" list; anything else throws AppError naming the entry.
QByteArray checkByteList(const ordered_json &list, const std::string &entry) {
    if (std::optional<QByteArray> bytes = byteList(list))
        return *bytes;
    throw AppError(QString::fromUtf8("Option \"%1\": \"configuration\" is not a list of byte values")
                       .arg(QString::fromStdString(entry)));
}

// The argument map of a call that names one printer.
QVariant printerNameArgs(const QString &printerName) {
    QVariantMap args;
    args.insert(QStringLiteral("printerName"), printerName);
    return args;
}

// Suspends until the registry delivers the reply (on this thread).
struct ChannelCall {
    MethodChannelRegistry *registry;
    QString channel, method;
    QVariant arguments;
    MethodReply reply{};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        registry->invoke(channel, method, arguments, [this, handle](const MethodReply &r) {
            reply = r;
            handle.resume();
        });
    }
    MethodReply await_resume() { return std::move(reply); }
};

const QString kListMethod = QStringLiteral("list");
const QString kSupportedSizesMethod = QStringLiteral("supportedSizes");
const QString kGetDpiMethod = QStringLiteral("getDpi");
const QString kGetDefaultConfigMethod = QStringLiteral("getDefaultConfig");
const QString kPrintMethod = QStringLiteral("print");
const QString kConfigureMethod = QStringLiteral("configure");

QVariant configureArgs(const QString &printerName, const std::optional<QByteArray> &start) {
    QVariantMap args;
    args.insert(QStringLiteral("printerName"), printerName);
    if (start)
        args.insert(QStringLiteral("configuration"), *start);
    return args;
}

} // namespace

std::optional<QString> settingsBlobProblem(const ordered_json &configuration) {
    const std::optional<QByteArray> bytes = byteList(configuration);
    if (!bytes)
        return QStringLiteral("not a list of byte values");
    return settings_blob::headerProblem(*bytes);
}

ordered_json usableOptionRecord(const QString &recordKey, ordered_json record) {
    const auto blob = record.find("configuration");
    if (blob == record.end())
        return record;
    if (const std::optional<QString> problem = settingsBlobProblem(*blob)) {
        devLog(QStringLiteral("[printers] Ignored the printer settings of %1: %2").arg(recordKey, *problem));
        record.erase(blob);
    }
    return record;
}

PrinterStatus printerStatusFromCode(qint64 code) {
    switch (code) {
    case 1: return PrinterStatus::connected;
    case 2: return PrinterStatus::printing;
    case 3: return PrinterStatus::error;
    default: return PrinterStatus::disconnected;
    }
}

PrintersWindows::PrintersWindows(Database &db, MethodChannelRegistry *registry)
    : _db(db), _registry(registry ? registry : &MethodChannelRegistry::instance()) {}

QCoro::Task<QVariant> PrintersWindows::call(const QString &methodName, const QVariant &argumentValue) const {
    const QString channel = kPrintingChannelName;
    const QString method = methodName;
    const QVariant arguments = argumentValue;
    // A named awaiter, never a braced one (HACKING.md).
    ChannelCall pending{_registry, channel, method, arguments};
    const MethodReply reply = co_await pending;
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        co_return reply.value;
    case MethodReply::Kind::Error:
        throw PrintingChannelError(reply.code, reply.message, reply.details);
    case MethodReply::Kind::NotImplemented:
        break;
    }
    throw PrintingChannelError(QString::fromUtf8("NOT_IMPLEMENTED"),
                               QString::fromUtf8("No implementation found for method %1 on channel %2")
                                   .arg(method, kPrintingChannelName));
}

QCoro::Task<std::vector<Printer>> PrintersWindows::list() const {
    const QVariant noArguments;
    const QVariant reply = co_await call(kListMethod, noArguments);
    std::vector<Printer> printers;
    if (isNull(reply))
        co_return printers;
    for (const QVariant &item : requireList(reply, QString::fromUtf8("list")))
        printers.push_back(printerFromMap(requireMap(item, QString::fromUtf8("list"))));
    co_return printers;
}

QCoro::Task<std::vector<PrintSize>> PrintersWindows::supportedSizes(const Printer &printer) const {
    return supportedSizes(printer.name);
}

QCoro::Task<std::vector<PrintSize>> PrintersWindows::supportedSizes(const QString &printerName) const {
    const QVariant args = printerNameArgs(printerName);
    const QVariant reply = co_await call(kSupportedSizesMethod, args);
    std::vector<PrintSize> sizes;
    if (isNull(reply))
        co_return sizes;
    for (const QVariant &item : requireList(reply, QString::fromUtf8("supportedSizes")))
        sizes.push_back(PrintSize::fromMap(toJson(requireMap(item, QString::fromUtf8("supportedSizes")))));
    co_return sizes;
}

QCoro::Task<std::pair<int, int>> PrintersWindows::getDpi(const Printer &printer) const { return getDpi(printer.name); }

QCoro::Task<std::pair<int, int>> PrintersWindows::getDpi(const QString &printerName) const {
    const QVariant args = printerNameArgs(printerName);
    const QVariant reply = co_await call(kGetDpiMethod, args);
    if (isNull(reply))
        throw AppError(QString::fromUtf8("unable to read DPI from printer"));
    const QVariantList list = requireList(reply, QString::fromUtf8("getDpi"));
    if (list.size() < 2)
        throw ModelRangeError(QString::fromUtf8("\"getDpi\" reply: expected 2 values, got %1").arg(list.size()).toStdString());
    for (int i = 0; i < 2; ++i)
        if (!isInteger(list[i]))
            typeError(QString::fromUtf8("\"getDpi\" value %1").arg(i), QString::fromUtf8("int"), list[i]);
    co_return std::pair<int, int>(list[0].toInt(), list[1].toInt());
}

QCoro::Task<std::optional<QByteArray>> PrintersWindows::_getDefaultConfiguration(const QString &printerName) const {
    const QVariant args = printerNameArgs(printerName);
    const QVariant reply = co_await call(kGetDefaultConfigMethod, args);
    if (isNull(reply))
        co_return std::nullopt;
    if (reply.typeId() == QMetaType::QByteArray)
        co_return reply.toByteArray();
    const ordered_json list = toJson(reply);
    co_return checkByteList(list, "getDefaultConfig");
}

QCoro::Task<std::optional<QByteArray>> PrintersWindows::configure(const QString &printerName,
                                                                  const std::optional<QByteArray> &start) const {
    const QVariant args = configureArgs(printerName, start);
    const QVariant reply = co_await call(kConfigureMethod, args);
    // Nothing or an empty list: cancelled, or the dialog could not be shown.
    if (isNull(reply))
        co_return std::nullopt;
    QByteArray bytes;
    if (reply.typeId() == QMetaType::QByteArray) {
        bytes = reply.toByteArray();
    } else {
        const ordered_json list = toJson(reply);
        bytes = checkByteList(list, "configure");
    }
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return bytes;
}

QVariantMap PrintersWindows::printArguments(int copies, const QString &imagePath,
                                            std::optional<PrintOrientation> orientation, const PrintSize &size,
                                            const Printer &printer, const QByteArray &configuration,
                                            const std::optional<MarginConfig> &effectiveMargins) const {
    QVariantMap args;
    args.insert(QString::fromUtf8("printerName"), printer.name);
    args.insert(QString::fromUtf8("imagePath"), imagePath);
    args.insert(QString::fromUtf8("copies"), copies);
    args.insert(QString::fromUtf8("orientation"), orientation ? QVariant(printOrientationIndex(*orientation)) : QVariant());
    if (const std::optional<qint64> code = model_json::parseDecimalInt(size.code())) {
        if (*code >= std::numeric_limits<int>::min() && *code <= std::numeric_limits<int>::max())
            args.insert(QString::fromUtf8("size"), int(*code));
        else
            args.insert(QString::fromUtf8("size"), qlonglong(*code));
    }
    if (!configuration.isEmpty())
        args.insert(QString::fromUtf8("configuration"), configuration);
    if (effectiveMargins) {
        auto margin = [&](const char *key, const std::optional<double> &mm) {
            if (mm && std::isfinite(*mm))
                args.insert(QString::fromLatin1(key), qlonglong(std::llround(*mm)));
        };
        margin("marginTop", effectiveMargins->topMm);
        margin("marginBottom", effectiveMargins->bottomMm);
        margin("marginLeft", effectiveMargins->leftMm);
        margin("marginRight", effectiveMargins->rightMm);
    }
    return args;
}

QCoro::Task<void> PrintersWindows::print(int copies, const QString &imagePathArg, PrintMode mode,
                                         std::optional<PrintOrientation> orientation, const PrintSize &sizeArg,
                                         const Printer &printerArg,
                                         std::optional<MarginConfig> effectiveMargins) const {
    // Copies first: the caller's values may be gone once this suspends.
    const QString imagePath = imagePathArg;
    const PrintSize size = sizeArg;
    const Printer printer = printerArg;
    const QString key = recordKey(printer, size, mode);
    const ordered_json record = _db.store(printerOptionsStore).get(key).value_or(ordered_json::object());
    std::optional<QByteArray> configuration = storedConfiguration(record, key);
    if (!configuration) {
        const QString printerName = printer.name;
        configuration = co_await _getDefaultConfiguration(printerName);
    }
    const QVariant args = printArguments(copies, imagePath, orientation, size, printer,
                                         configuration.value_or(QByteArray()), effectiveMargins);
    co_await call(kPrintMethod, args);
}

QCoro::Task<ordered_json> PrintersWindows::exportConfig(const Printer &printer) const {
    // Runs to the end without suspending.
    const QString prefix = printer.name + u'/';
    ordered_json options = ordered_json::object();
    for (const DbRecord &record : _db.store(printerOptionsStore).find()) {
        if (!record.key.isText() || !record.key.toText().startsWith(prefix))
            continue;
        options[record.key.toText().mid(prefix.size()).toStdString()] = record.value;
    }
    const auto disabled = _db.store(printerDisabledSizesStore).get(printer.name);
    const auto landscape = _db.store(printerRotateLandscapeStore).get(printer.name);
    const auto portrait = _db.store(printerRotatePortraitStore).get(printer.name);

    ordered_json map = ordered_json::object();
    map["printer"] = printer.name.toStdString();
    if (printer.driverName)
        map["driverName"] = printer.driverName->toStdString();
    map["platform"] = kPrinterConfigPlatform;
    if (landscape && *landscape == true)
        map["rotateLandscapeImages"] = true;
    if (portrait && *portrait == true)
        map["rotatePortraitImages"] = true;
    if (disabled)
        map["disabledSizes"] = *disabled;
    map["options"] = std::move(options);
    co_return map;
}

ordered_json parsePrinterConfigFile(const QByteArray &bytes) {
    if (bytes.size() > kMaxPrinterConfigBytes)
        throw AppError(QStringLiteral("The file is larger than %1 MiB").arg(kMaxPrinterConfigBytes / (1024 * 1024)));
    try {
        return bounded_json::parse(bytes.constData(), bytes.constData() + bytes.size(), bounded_json::kMaxDepth);
    } catch (const bounded_json::TooDeep &error) {
        throw AppError(QStringLiteral("The file's ") + QString::fromUtf8(error.what()));
    } catch (const bounded_json::OutOfRange &error) {
        QString message = QString::fromUtf8(error.what());
        message[0] = message[0].toUpper();
        throw AppError(message);
    }
}

QCoro::Task<std::optional<QString>> PrintersWindows::importConfig(const QString &printerName,
                                                                   const ordered_json &map) const {
    // Runs to the end without suspending.
    if (!map.is_object() || !map.contains("platform") || map.at("platform") != kPrinterConfigPlatform)
        co_return kWrongPlatformMessage;
    if (!map.contains("options") || !map.at("options").is_object())
        throw AppError(QString::fromUtf8("Printer configuration has no \"options\" object"));
    auto present = [&](const char *key) { return map.contains(key) && !map.at(key).is_null(); };
    // Everything is checked before anything is written: one value out of range would fail
    // every later print of that size.
    PrinterConfigChange change;
    change.options = ordered_json::object();
    const ordered_json &options = map.at("options");
    for (auto it = options.begin(); it != options.end(); ++it)
        if (it.value().is_object())
            if (const std::optional<QString> problem = margin_limits::optionRecordProblem(it.value()))
                throw AppError(QStringLiteral("Option \"%1\": %2").arg(QString::fromStdString(it.key()), *problem));
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (!it.value().is_object())
            throw AppError(QString::fromUtf8("Option \"%1\" is not a map").arg(QString::fromStdString(it.key())));
        // Settings blobs are opaque, but they must at least be byte lists: a malformed one
        // would fail every later print of that size.
        if (it.value().contains("configuration"))
            checkByteList(it.value().at("configuration"), it.key());
        (*change.options)[it.key()] =
            usableOptionRecord(printerName + u'/' + QString::fromStdString(it.key()), it.value());
    }
    if (present("disabledSizes")) {
        const ordered_json &list = map.at("disabledSizes");
        if (!list.is_array())
            throw AppError(QString::fromUtf8("\"disabledSizes\" is not a list"));
        QStringList entries;
        for (const ordered_json &entry : list) {
            if (!entry.is_string())
                throw AppError(QString::fromUtf8("\"disabledSizes\" holds a value that is not a text"));
            entries << QString::fromStdString(entry.get<std::string>());
        }
        change.disabledSizes = entries;
    }
    for (const char *key : {"rotateLandscapeImages", "rotatePortraitImages"}) {
        if (!present(key))
            continue;
        if (!map.at(key).is_boolean())
            throw AppError(QString::fromUtf8("\"%1\" is not a bool").arg(QString::fromLatin1(key)));
    }
    if (present("rotateLandscapeImages"))
        change.rotateLandscape = map.at("rotateLandscapeImages").get<bool>();
    if (present("rotatePortraitImages"))
        change.rotatePortrait = map.at("rotatePortraitImages").get<bool>();
    saveSettings(printerName, change);
    co_return std::nullopt;
}

void PrintersWindows::saveSettings(const QString &printerName, const PrinterConfigChange &change) const {
    _db.transaction([&] {
        if (change.options) {
            const Store store = _db.store(printerOptionsStore);
            for (auto it = change.options->begin(); it != change.options->end(); ++it) {
                const QString key = printerName + u'/' + QString::fromStdString(it.key());
                if (it.value().is_null())
                    store.remove(key);
                else
                    store.put(key, it.value());
            }
        }
        if (change.disabledSizes) {
            ordered_json list = ordered_json::array();
            for (const QString &entry : *change.disabledSizes)
                list.push_back(entry.toStdString());
            _db.store(printerDisabledSizesStore).put(printerName, list);
        }
        if (change.rotateLandscape)
            _db.store(printerRotateLandscapeStore).put(printerName, *change.rotateLandscape);
        if (change.rotatePortrait)
            _db.store(printerRotatePortraitStore).put(printerName, *change.rotatePortrait);
        if (change.markModified)
            _db.store(printerOptionsModifiedStore).put(printerName, true);
    });
}

void PrintersWindows::copySettings(const QString &oldName, const QString &newName) const {
    _db.transaction([&] {
        const Store options = _db.store(printerOptionsStore);
        const QString prefix = oldName + u'/';
        for (const DbRecord &record : options.find()) {
            if (!record.key.isText() || !record.key.toText().startsWith(prefix))
                continue;
            const QString newKey = newName + u'/' + record.key.toText().mid(prefix.size());
            if (!options.contains(newKey))
                options.put(newKey, record.value);
        }
        const Store disabled = _db.store(printerDisabledSizesStore);
        if (const auto list = disabled.get(oldName); list && !disabled.contains(newName))
            disabled.put(newName, *list);
        for (const QString &storeName :
             {printerOptionsModifiedStore, printerRotateLandscapeStore, printerRotatePortraitStore}) {
            const Store store = _db.store(storeName);
            if (const auto value = store.get(oldName))
                store.put(newName, *value);
        }
    });
}

void PrintersWindows::forgetSettings(const QString &printerName) const {
    _db.transaction([&] {
        for (const QString &store : {printerOptionsModifiedStore, printerDisabledSizesStore,
                                     printerRotateLandscapeStore, printerRotatePortraitStore})
            _db.store(store).remove(printerName);
        const Store optionStore = _db.store(printerOptionsStore);
        const QString prefix = printerName + u'/';
        for (const DbRecord &record : optionStore.find())
            if (record.key.isText() && record.key.toText().startsWith(prefix))
                optionStore.remove(record.key);
    });
}
