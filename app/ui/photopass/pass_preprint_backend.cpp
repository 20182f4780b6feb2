#include "ui/photopass/pass_preprint_backend.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "ui/photopass/photo_pass_road.h"

#include <QPointer>
#include <QScopeGuard>

namespace {
bool isSet(const std::optional<QString> &value) { return value && !value->isEmpty(); }
const QString kNotConfigured = QStringLiteral("Not configured");
} // namespace

PassPreprintBackend::PassPreprintBackend(QObject *parent) : ScopeBackend(parent) {}

PassPreprintBackend::~PassPreprintBackend() = default;

void PassPreprintBackend::attach() {
    if (PrintController *print = scope()->printController()) {
        _design = print->photoPassConfig.value();
        _paid = _design.defaultPaid;
        connect(&print->photoPassConfig, &ReactiveBase::changed, this, [this, print] {
            _design = print->photoPassConfig.value();
            emit designChanged();
            emit stateChanged();
        });
        connect(&_sizeName, &PassSizeName::changed, this, &PassPreprintBackend::designChanged);
        _sizeName.follow(print);
    }
    // The events the events list holds now; the drop-down does not follow later loads.
    if (auto *events = qobject_cast<EventsController *>(scope()->eventsController()))
        if (const auto &list = events->events.value())
            for (const Event &event : *list)
                _events.append(QVariantMap{{QStringLiteral("code"), event.eventcode},
                                           {QStringLiteral("label"), QStringLiteral("%1 (%2)").arg(event.name, event.eventcode)}});
    emit eventsChanged();
    emit designChanged();
    emit stateChanged();
}

std::optional<int> PassPreprintBackend::parseQuantity(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 6)
        return std::nullopt;
    for (const QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = trimmed.toInt();
    if (value < kMinQuantity || value > kMaxQuantity)
        return std::nullopt;
    return value;
}

void PassPreprintBackend::setPaid(bool paid) {
    if (paid == _paid)
        return;
    _paid = paid;
    emit stateChanged();
}

QString PassPreprintBackend::printerText() const {
    return isSet(_design.printerName) ? *_design.printerName : kNotConfigured;
}

QString PassPreprintBackend::sizeText() const {
    const QString size = isSet(_design.printSizeName) ? _sizeName.nameOr(*_design.printSizeName) : kNotConfigured;
    return PassSizeName::withMode(size, _design.printMode);
}

int PassPreprintBackend::selectedIndex() const {
    if (!_selectedEvent)
        return -1;
    for (qsizetype i = 0; i < _events.size(); ++i)
        if (_events[i].toMap().value(QStringLiteral("code")).toString() == *_selectedEvent)
            return int(i);
    return -1;
}

bool PassPreprintBackend::configured() const { return isSet(_design.printerName) && isSet(_design.printSizeName); }

QString PassPreprintBackend::title() const {
    if (_printing)
        return QStringLiteral("Printing...");
    if (!_errorText.isEmpty())
        return QStringLiteral("Printing Stopped");
    return _cancelled ? QStringLiteral("Printing Cancelled") : QStringLiteral("Printing Complete");
}

QString PassPreprintBackend::sentLine() const {
    return _printing ? QStringLiteral("passes sent to printer...") : QStringLiteral("passes sent to printer");
}

void PassPreprintBackend::chooseEvent(const QString &code) {
    if (_running)
        return;
    _selectedEvent = code;
    _previouslyPrinted = 0;
    emit stateChanged();
    _loadPreviousCount();
}

void PassPreprintBackend::_loadPreviousCount() {
    auto *photos = scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
    if (!photos || !_selectedEvent)
        return;
    try {
        // Codes, not passes: a design with two variable codes adds two per pass.
        _previouslyPrinted = int(photos->getUsedPassIds(*_selectedEvent).size());
        emit stateChanged();
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("photo_pass_preprint@_loadPreviousCount"), QStringLiteral("Could not read used codes"),
                    error);
    }
}

void PassPreprintBackend::setQuantityText(const QString &text) {
    if (const std::optional<int> value = parseQuantity(text); value && !_running) {
        _quantity = *value;
        emit stateChanged();
    }
}

void PassPreprintBackend::stepQuantity(int step) {
    const int next = _quantity + step;
    if (_running || next < kMinQuantity || next > kMaxQuantity)
        return;
    _quantity = next;
    emit stateChanged();
}

void PassPreprintBackend::cancelRemaining() {
    if (!_printing)
        return;
    _cancelled = true;
    emit stateChanged();
}

void PassPreprintBackend::_notify(const QString &text) {
    if (scope())
        scope()->notices()->showSnackBar(text);
}

QCoro::Task<void> PassPreprintBackend::run() {
    QPointer<PassPreprintBackend> self(this);
    if (_running || !scope())
        co_return;
    PrintController *print = scope()->printController();
    auto *photos = qobject_cast<PhotoController *>(scope()->photoController());
    if (!print || !photos)
        co_return;
    const PhotoPassConfig design = print->photoPassConfig.value();
    if (!isSet(design.printerName) || !isSet(design.printSizeName) || !_selectedEvent)
        co_return;
    _running = true;
    emit stateChanged();
    // However the run ends, the form takes a new start again.
    const auto finished = qScopeGuard([self] {
        if (self) {
            self->_running = false;
            emit self->stateChanged();
        }
    });
    const QString eventcode = *_selectedEvent;
    const bool isPaid = _paid;
    const int quantity = _quantity;

    // Printer, resolution and size first: a printer that cannot tell them uses no code.
    std::optional<PhotoPassRoad> settled;
    QString stopped;
    try {
        auto settling = PhotoPassRoad::settle(*print, design);
        PhotoPassRoad::Setup setup = co_await std::move(settling);
        if (setup.road)
            settled = std::move(setup.road);
        else
            stopped = setup.notice;
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("photo_pass_preprint@_startPrinting"), QStringLiteral("Pre-print did not start"),
                    error);
        stopped = QStringLiteral("Print failed: ") + failureText(error);
    }
    if (!self)
        co_return;
    if (!settled) {
        if (!stopped.isEmpty())
            _notify(stopped);
        co_return;
    }

    _printing = true;
    _printed = 0;
    _failed = 0;
    _handled = 0;
    _cancelled = false;
    _errorText.clear();
    emit stateChanged();

    PhotoPassRoad road = std::move(*settled);
    photos = scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
    try {
        if (!photos)
            throw AppError(QStringLiteral("The station is closing"));
        // The working set of used codes is read once and grows with each pass.
        road.useEvent(*photos, eventcode, isPaid);
        std::function<bool()> proceed = [self] { return self && !self->_cancelled; };
        std::function<void(const PhotoPassRoad::PassResult &)> onPass = [self](const PhotoPassRoad::PassResult &pass) {
            if (!self)
                return;
            ++self->_handled;
            if (pass.end == PhotoPassRoad::PassEnd::sent)
                ++self->_printed;
            else
                ++self->_failed;
            emit self->stateChanged();
        };
        auto running = road.run(quantity, proceed, onPass);
        co_await std::move(running);
    } catch (const std::exception &error) {
        // Codes that cannot be read or recorded stop the run before a pass prints with them.
        devLogError(QStringLiteral("photo_pass_preprint@_startPrinting"), QStringLiteral("Pre-print stopped"), error);
        if (self)
            self->_errorText = QStringLiteral("Print error: ") + failureText(error);
    }
    if (!self)
        co_return;
    _printing = false;
    emit stateChanged();
    if (!_errorText.isEmpty() && _handled == 0)
        _notify(_errorText);
    _loadPreviousCount();
}
