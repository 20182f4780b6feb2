#include "printing_channel.h"

#include "native_print_log.h"
#include "options_dialog.h"
#include "print_job.h"

#include <QApplication>
#include <QPointer>

#include <limits>

namespace host {

namespace {

const QString kPrintError = QStringLiteral("PRINT_ERROR");
const QString kPrintErrorMessage = QStringLiteral("An error occurred while printing.");

// Reads the argument map; a key that is absent or null takes its default, a value of
// another type marks the arguments invalid.
class Arguments {
public:
    explicit Arguments(const QVariant &value) {
        if (value.isNull() || !value.isValid())
            return;
        if (value.typeId() != QMetaType::QVariantMap) {
            _badKey = QStringLiteral("(arguments)");
            return;
        }
        _map = value.toMap();
    }

    bool ok() const { return _badKey.isEmpty(); }
    const QString &badKey() const { return _badKey; }

    QString string(const QString &key) {
        const QVariant v = _map.value(key);
        if (v.isNull())
            return {};
        if (v.typeId() != QMetaType::QString) {
            fail(key);
            return {};
        }
        return v.toString();
    }

    int integer(const QString &key, int fallback) {
        const QVariant v = _map.value(key);
        if (v.isNull())
            return fallback;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                return int(n);
            break;
        }
        default:
            break;
        }
        fail(key);
        return fallback;
    }

    QByteArray bytes(const QString &key) {
        const QVariant v = _map.value(key);
        if (v.isNull())
            return {};
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray();
        if (v.typeId() == QMetaType::QVariantList) {
            QByteArray out;
            const QVariantList list = v.toList();
            out.reserve(list.size());
            for (const QVariant &item : list) {
                bool ok = false;
                const int b = item.toInt(&ok);
                if (!ok || b < 0 || b > 255 || item.typeId() == QMetaType::QString ||
                    item.typeId() == QMetaType::Double) {
                    fail(key);
                    return {};
                }
                out.append(char(b));
            }
            return out;
        }
        fail(key);
        return {};
    }

private:
    void fail(const QString &key) {
        if (_badKey.isEmpty())
            _badKey = key;
    }
    QVariantMap _map;
    QString _badKey;
};

QVariantList printerList(const PrinterBackend &backend) {
    QVariantList list;
    for (const PrinterEntry &p : backend.listPrinters())
        list.append(QVariantMap{{QStringLiteral("name"), p.name},
                                {QStringLiteral("isDefault"), p.isDefault},
                                {QStringLiteral("status"), p.status},
                                {QStringLiteral("driverName"), p.driverName}});
    return list;
}

QVariantList sizeList(const PrinterBackend &backend, const QString &printer) {
    QVariantList list;
    QueueInfo queue;
    if (backend.queryQueue(printer, &queue) != QueueLookup::Found)
        return list;
    for (const PaperEntry &paper : queue.papers)
        list.append(QVariantMap{{QStringLiteral("code"), paper.code},
                                {QStringLiteral("name"), paper.name},
                                {QStringLiteral("widthMm"), paper.widthMm},
                                {QStringLiteral("heightMm"), paper.heightMm}});
    return list;
}

QVariantList dpiOf(const PrinterBackend &backend, const QString &printer) {
    QueueInfo queue;
    if (backend.queryQueue(printer, &queue) != QueueLookup::Found)
        return {0, 0};
    return {queue.dpiX, queue.dpiY};
}

QVariant defaultConfigOf(const PrinterBackend &backend, const QString &printer) {
    QueueInfo queue;
    if (backend.queryQueue(printer, &queue) != QueueLookup::Found)
        return {};
    return queue.defaultDeviceMode().toBytes();
}

// Runs a call's work; an exception becomes the call's neutral answer and a log line, so a
// worker thread never takes the station down with it.
template <typename Work>
QVariant guarded(const QString &method, const QVariant &neutral, Work &&work) {
    try {
        return work();
    } catch (const std::exception &e) {
        nativePrintLog(QStringLiteral("ERROR: %1 failed: %2").arg(method, QString::fromUtf8(e.what())));
    } catch (...) {
        nativePrintLog(QStringLiteral("ERROR: %1 failed").arg(method));
    }
    return neutral;
}

void logBadArguments(const QString &method, const Arguments &args) {
    nativePrintLog(QStringLiteral("Invalid argument %1 for %2").arg(args.badKey(), method));
}

} // namespace

PrintingChannel::PrintingChannel(QObject *parent)
    : QObject(parent), _presenter(dialogOptionsPresenter([this] { return _dialogParent.data(); })) {
    _queries.setMaxThreadCount(8);
    _prints.setMaxThreadCount(1);
    _prints.setExpiryTimeout(-1); // the one print worker lives as long as the channel
}

PrintingChannel::~PrintingChannel() { waitForIdle(); }

void PrintingChannel::setOptionsPresenter(OptionsPresenter presenter) { _presenter = std::move(presenter); }

void PrintingChannel::setBackend(PrinterBackend backend) { _backend = std::move(backend); }

void PrintingChannel::setDialogParent(QWindow *window) { _dialogParent = window; }

void PrintingChannel::waitForIdle() {
    _queries.waitForDone();
    _prints.waitForDone();
}

void PrintingChannel::handle(const QString &method, const QVariant &arguments, const MethodResult &result) {
    if (method == QLatin1String("list")) {
        _queries.start([result, method, backend = _backend] {
            result.success(guarded(method, QVariantList{}, [&] { return printerList(backend); }));
        });
        return;
    }
    if (method == QLatin1String("supportedSizes") || method == QLatin1String("getDpi") ||
        method == QLatin1String("getDefaultConfig")) {
        Arguments args(arguments);
        const QString printer = args.string(QStringLiteral("printerName"));
        if (!args.ok())
            logBadArguments(method, args);
        const bool valid = args.ok();
        const PrinterBackend backend = _backend;
        if (method == QLatin1String("supportedSizes"))
            _queries.start([result, method, printer, valid, backend] {
                const QVariant neutral = QVariantList{};
                result.success(valid ? guarded(method, neutral, [&] { return sizeList(backend, printer); }) : neutral);
            });
        else if (method == QLatin1String("getDpi"))
            _queries.start([result, method, printer, valid, backend] {
                const QVariant neutral = QVariantList{0, 0};
                result.success(valid ? guarded(method, neutral, [&] { return dpiOf(backend, printer); }) : neutral);
            });
        else
            _queries.start([result, method, printer, valid, backend] {
                result.success(valid ? guarded(method, QVariant(), [&] { return defaultConfigOf(backend, printer); })
                                     : QVariant());
            });
        return;
    }
    if (method == QLatin1String("configure")) {
        Arguments args(arguments);
        const QString printer = args.string(QStringLiteral("printerName"));
        const QByteArray configuration = args.bytes(QStringLiteral("configuration"));
        if (!args.ok()) {
            logBadArguments(method, args);
            result.success(QVariant());
            return;
        }
        std::optional<DeviceMode> start;
        if (!configuration.isEmpty()) {
            QString why;
            if (configuration.size() < DeviceMode::kHeaderSize)
                consoleLine(QStringLiteral("Insufficient data in configuration vector."));
            else if (!(start = DeviceMode::fromBytes(configuration, &why)))
                consoleLine(QStringLiteral("Invalid configuration vector ignored: %1.").arg(why));
        }
        configure(printer, std::move(start), result);
        return;
    }
    if (method == QLatin1String("print")) {
        Arguments args(arguments);
        PrintRequest request;
        request.printerName = args.string(QStringLiteral("printerName"));
        request.imagePath = args.string(QStringLiteral("imagePath"));
        request.copies = args.integer(QStringLiteral("copies"), 1);
        request.configuration = args.bytes(QStringLiteral("configuration"));
        request.orientation = args.integer(QStringLiteral("orientation"), -1);
        request.size = args.integer(QStringLiteral("size"), -1);
        request.margins.top = args.integer(QStringLiteral("marginTop"), 0);
        request.margins.bottom = args.integer(QStringLiteral("marginBottom"), 0);
        request.margins.left = args.integer(QStringLiteral("marginLeft"), 0);
        request.margins.right = args.integer(QStringLiteral("marginRight"), 0);
        if (!args.ok()) {
            logBadArguments(method, args);
            result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Invalid argument: ") + args.badKey());
            return;
        }
        _prints.start([result, request, backend = _backend] {
            int code = PrintDrawFailed;
            try {
                code = backend.printImage(request);
            } catch (const std::exception &e) {
                nativePrintLog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
                code = PrintPageUnavailable;
            } catch (...) {
                nativePrintLog(QStringLiteral("ERROR: the print failed"));
                code = PrintPageUnavailable;
            }
            if (code == PrintOk)
                result.success(0);
            else
                result.error(kPrintError, kPrintErrorMessage, code);
        });
        return;
    }
    result.notImplemented();
}

void PrintingChannel::configure(const QString &printerName, std::optional<DeviceMode> start,
                                MethodResult result) {
    // The pool is drained before the channel goes away, so `this` outlives the worker;
    // a queued call whose channel is gone is dropped by Qt.
    _queries.start([this, printerName, start = std::move(start), result, backend = _backend]() mutable {
        auto queue = std::make_shared<QueueInfo>();
        const QVariant found = guarded(QStringLiteral("configure"), false, [&] {
            return backend.queryQueue(printerName, queue.get()) == QueueLookup::Found;
        });
        if (!found.toBool()) {
            result.success(QVariant());
            return;
        }
        // The dialog lives on the channel's (the window's) thread.
        QMetaObject::invokeMethod(
            this,
            [this, queue, start = std::move(start), result] {
                if (!_presenter) {
                    result.success(QVariant());
                    return;
                }
                const QVariant shown = guarded(QStringLiteral("configure"), false, [&] {
                    _presenter(*queue, start ? *start : queue->defaultDeviceMode(),
                               [result](std::optional<DeviceMode> chosen) {
                                   result.success(chosen ? QVariant(chosen->toBytes()) : QVariant());
                               });
                    return QVariant(true);
                });
                if (!shown.toBool())
                    result.success(QVariant()); // dropped when the presenter answered first
            },
            Qt::QueuedConnection);
    });
}

PrintingChannel::OptionsPresenter dialogOptionsPresenter(std::function<QWindow *()> parentWindow) {
    return [parentWindow](const QueueInfo &queue, const DeviceMode &start,
                          std::function<void(std::optional<DeviceMode>)> done) {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            nativePrintLog(QStringLiteral("The settings dialog needs a widget application"));
            done(std::nullopt);
            return;
        }
        // The station is a Qt Quick window, not a widget: the dialog cannot be its child
        // widget, so it becomes a transient window of it and the window manager keeps it
        // above the station, full screen or not.
        QWindow *parent = parentWindow ? parentWindow() : nullptr;
        if (!parent)
            parent = QGuiApplication::focusWindow();
        auto *dialog = new OptionsDialog(queue, start);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (parent) {
            dialog->winId(); // makes the dialog's native window, so it can take a parent
            if (QWindow *handle = dialog->windowHandle())
                handle->setTransientParent(parent);
        }
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int code) {
            done(code == QDialog::Accepted ? std::optional<DeviceMode>(dialog->deviceMode()) : std::nullopt);
        });
        dialog->open();
    };
}

void registerHostChannels(MethodChannelRegistry &registry, PrintingChannel &printing) {
    QPointer<PrintingChannel> channel(&printing);
    registry.setHandler(kPrintingChannel,
                        [channel](const QString &method, const QVariant &arguments, MethodResult result) {
                            if (channel)
                                channel->handle(method, arguments, result);
                            else
                                result.notImplemented();
                        });
    registry.setHandler(kNetworkChannel, [](const QString &, const QVariant &, MethodResult result) {
        result.notImplemented();
    });
    registry.setHandler(kMdnsHostnameChannel, [](const QString &, const QVariant &, MethodResult result) {
        result.notImplemented();
    });
}

void unregisterHostChannels(MethodChannelRegistry &registry) {
    registry.removeHandler(kPrintingChannel);
    registry.removeHandler(kNetworkChannel);
    registry.removeHandler(kMdnsHostnameChannel);
}

} // namespace host
